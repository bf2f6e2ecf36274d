/*
 * Picks the user's language from the locale variables of the environment and reads the English
 * message catalog whole into memory.
 */
#include "framework/Language.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

AfxLanguage AfxQueryUserLanguage()
{
    return AfxLanguageFromLocale(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                 std::getenv("LANG"));
}

bool AfxLoadEnglishCatalog(std::string& bytes)
{
    // QUARN_LOCALEDIR points a build tree's programs at the catalogs built beside them.
    const char* pszFolder = std::getenv("QUARN_LOCALEDIR");
    // An empty QUARN_LOCALEDIR counts as unset; taken as it is, it would make the path start at
    // the root, as /en/LC_MESSAGES.
    const std::string folder = pszFolder != nullptr && *pszFolder != '\0' ? pszFolder : QUARN_INSTALL_LOCALEDIR;
    std::ifstream file(folder + "/en/LC_MESSAGES/" QUARN_TEXT_DOMAIN ".mo", std::ios::binary);
    if (!file)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}
