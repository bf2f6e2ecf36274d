/*
 * Chooses between Chinese and English from locale settings, and turns Chinese source texts into
 * the run's language. The chosen language and the catalog are each made once, on first use, and
 * then kept, so a later change of the settings has no effect. Formatting translates first and
 * fills the placeholders afterwards, which lets a translation put the arguments in another order.
 */
#include "Language.h"

#include <memory>

#include "MessageCatalog.h"

namespace {

bool IsSet(const char* psz)
{
    return psz != nullptr && *psz != '\0';
}

// "en_GB.UTF-8@euro" is English: the language is what comes before the country,
// codeset and modifier.
std::string_view LanguageOf(std::string_view locale)
{
    return locale.substr(0, locale.find_first_of("_.@"));
}

const CMessageCatalog& EnglishCatalog()
{
    static const CMessageCatalog catalog = [] {
        std::string bytes;
        // The loader runs only when the run is in English; in other runs, or when it fails, the
        // empty catalog makes each lookup fall back to the source text.
        if (AfxGetLanguage() != AfxLanguage::English || !AfxLoadEnglishCatalog(bytes))
            bytes.clear();
        return CMessageCatalog(std::move(bytes));
    }();
    return catalog;
}

} // namespace

AfxLanguage AfxLanguageFromLocale(const char* pszLanguage, const char* pszLcAll, const char* pszLcMessages,
                                  const char* pszLang)
{
    const char* pszLocale = IsSet(pszLcAll) ? pszLcAll : IsSet(pszLcMessages) ? pszLcMessages : pszLang;
    if (!IsSet(pszLocale))
        return AfxLanguage::Chinese;
    const std::string_view locale = pszLocale;
    // "C.UTF-8" is cut to "C" and ends here, before LANGUAGE is looked at.
    if (locale == "POSIX" || LanguageOf(locale) == "C")
        return AfxLanguage::Chinese;
    std::string_view languages = IsSet(pszLanguage) ? std::string_view(pszLanguage) : locale;
    // With "fr:en_GB:zh", "fr" matches neither language, then "en_GB" is cut to "en" and English
    // is chosen.
    while (!languages.empty()) {
        const size_t nEnd = languages.find(':');
        const std::string_view language = LanguageOf(languages.substr(0, nEnd));
        if (language == "en")
            return AfxLanguage::English;
        if (language == "zh")
            return AfxLanguage::Chinese;
        languages = nEnd == std::string_view::npos ? std::string_view() : languages.substr(nEnd + 1);
    }
    return AfxLanguage::Chinese;
}

AfxLanguage AfxGetLanguage()
{
    static const AfxLanguage language = AfxQueryUserLanguage();
    return language;
}

std::string_view AfxTranslate(std::string_view source)
{
    return EnglishCatalog().Find(source).value_or(source);
}

std::string AfxFormatText(std::string_view source, std::initializer_list<std::string_view> args)
{
    const std::string_view format = AfxTranslate(source);
    std::string text;
    for (size_t i = 0; i < format.size(); ++i) {
        // The digit of "%2" gives index 1. That of "%0" wraps round to a huge index, so the test
        // below fails and the "%" is copied as it stands.
        const size_t nArg = i + 1 < format.size() && format[i] == '%' ? static_cast<size_t>(format[i + 1] - '1') : 9;
        if (nArg < args.size()) {
            text += *(args.begin() + nArg);
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

bool AfxIsTranslating()
{
    return !EnglishCatalog().IsEmpty();
}
