// The language of the program's texts: Chinese, the language they are written in, or
// English from a compiled message catalog (po/en.po). One language for the whole run.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

enum class AfxLanguage { Chinese, English };

// The run's language, fixed by the first call (call it once before threads start).
AfxLanguage AfxGetLanguage();

// The text in the run's language: its English from the catalog when English was chosen
// and the catalog has it, else the Chinese source itself. Both UTF-8.
std::string_view AfxTranslate(std::string_view source);

// The translated text with %1 ... %9 replaced by the arguments, in that order.
std::string AfxFormatText(std::string_view source, std::initializer_list<std::string_view> args);

// True when the run is in English and the program's catalog is there to translate.
bool AfxIsTranslating();

// Which language the user's settings ask for. Implemented per backend: the locale
// variables on POSIX (AfxLanguageFromLocale), the user's UI language on Windows.
AfxLanguage AfxQueryUserLanguage();

// The POSIX rule. The locale is the first non-empty of LC_ALL, LC_MESSAGES and LANG;
// none, "C", "C.<codeset>" or "POSIX" asks for no language (Chinese). Otherwise the
// languages asked for are the colon-separated entries of LANGUAGE, or the locale when
// LANGUAGE is empty, and the first of them that is "en" or "zh" (before any "_", "."
// or "@") decides; none of them: Chinese. Null pointers count as unset.
AfxLanguage AfxLanguageFromLocale(const char* pszLanguage, const char* pszLcAll, const char* pszLcMessages,
                                  const char* pszLang);

// The compiled English catalog's bytes (GNU .mo); FALSE when the program has none.
// Implemented per backend: a file under the locale folder on POSIX, a resource of the
// executable on Windows.
bool AfxLoadEnglishCatalog(std::string& bytes);
