// The code page in force on POSIX systems comes from the locale's codeset.
//
//   GBK, GB2312, GB18030, EUC-CN       -> 936
//   Big5, Big5-HKSCS                   -> 950
//   EUC-KR, UHC                        -> 949
//   Shift_JIS, Windows-31J             -> 932
//   JOHAB                              -> 1361
//   UTF-8, and the C locale's ASCII    -> 65001
//   ISO-8859-n -> 2859n, CP125n -> 125n, KOI8-R -> 20866, KOI8-U -> 21866
//   anything else                      -> 20127 (US-ASCII)
//
// The C locale counts as UTF-8 because ASCII is a subset of it and both scan as
// single-byte; choosing ASCII would only turn every Chinese text into question marks.
#include "framework/CodePage.h"
#include "IconvPosix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <string>
#include <utility>

namespace {

std::string Normalise(const char* codeset)
{
    std::string out;
    for (const char* p = codeset; *p; ++p) {
        if (*p == '-' || *p == '_')
            continue;
        out += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
    }
    return out;
}

} // namespace

std::string AfxIconvName(UINT nCodePage)
{
    switch (nCodePage) {
    case 1361:
        return "JOHAB";
    case 65001:
        return "UTF-8";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 20127:
        return "ASCII";
    default:
        if (nCodePage > 28590 && nCodePage < 28600)
            return "ISO-8859-" + std::to_string(nCodePage - 28590);
        if (nCodePage == 28605)
            return "ISO-8859-15";
        return "CP" + std::to_string(nCodePage);
    }
}

std::string AfxIconvConvert(std::string_view in, const char* to, const char* from, std::string_view replacement, bool bSkipUtf8Char)
{
    std::string out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        out.assign(in);
        return out;
    }
    const std::unique_ptr<void, decltype(&iconv_close)> closer(cd, &iconv_close);
    out.reserve(in.size() * 2);
    char buffer[1024];
    char* pIn = const_cast<char*>(in.data());
    size_t nIn = in.size();
    while (nIn > 0) {
        char* pOut = buffer;
        size_t nOut = sizeof buffer;
        const size_t r = iconv(cd, &pIn, &nIn, &pOut, &nOut);
        out.append(buffer, static_cast<size_t>(pOut - buffer));
        if (r != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: replace one character and go on.
        size_t nSkip = 1;
        if (bSkipUtf8Char) {
            while (nSkip < nIn && (static_cast<unsigned char>(pIn[nSkip]) & 0xC0) == 0x80)
                ++nSkip;
        }
        out.append(replacement);
        pIn += nSkip;
        nIn -= nSkip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

namespace {

// The variables that choose the environment's character type, as newlocale reads them.
std::string LocaleVariables()
{
    std::string key;
    for (const char* pszName : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* pszValue = std::getenv(pszName);
        key += pszValue != nullptr ? pszValue : "";
        key += '\n';
    }
    return key;
}

// The environment's codeset. Loading a locale maps its files and frees them again, which
// a run asking once a file would pay for every file: the answer is kept while the
// variables stay as they were.
std::string EnvironmentCodeset()
{
    thread_local std::string key;
    thread_local std::string codeset;
    thread_local bool bKnown = false;
    std::string now = LocaleVariables();
    if (bKnown && now == key)
        return codeset;
    // Ask the environment's locale without changing the process's own.
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    codeset = Normalise(loc ? nl_langinfo_l(CODESET, loc) : nl_langinfo(CODESET));
    if (loc)
        freelocale(loc);
    key = std::move(now);
    bKnown = true;
    return codeset;
}

} // namespace

UINT AfxQuerySystemCodePage()
{
    const std::string codeset = EnvironmentCodeset();

    if (codeset == "GBK" || codeset == "GB2312" || codeset == "GB18030" || codeset == "EUCCN" || codeset == "CP936")
        return 936;
    if (codeset == "BIG5" || codeset == "BIG5HKSCS" || codeset == "CP950")
        return 950;
    if (codeset == "EUCKR" || codeset == "UHC" || codeset == "CP949")
        return 949;
    if (codeset == "SHIFTJIS" || codeset == "SJIS" || codeset == "WINDOWS31J" || codeset == "CP932")
        return 932;
    if (codeset == "JOHAB" || codeset == "CP1361")
        return 1361;
    if (codeset == "UTF8" || codeset == "ANSIX3.41968" || codeset == "ASCII")
        return 65001;
    if (codeset.rfind("ISO8859", 0) == 0) {
        const int n = std::atoi(codeset.c_str() + 7);
        if (n >= 1 && n <= 9)
            return 28590 + static_cast<UINT>(n);
        if (n == 15)
            return 28605;
    }
    if (codeset.size() == 6 && codeset.rfind("CP125", 0) == 0)
        return static_cast<UINT>(std::atoi(codeset.c_str() + 2));
    if (codeset == "KOI8R")
        return 20866;
    if (codeset == "KOI8U")
        return 21866;
    return 20127;
}

void AfxQuerySystemLeadByteRanges(UINT, LeadByteSet&)
{
    // Every double-byte code page this system names is in the fixed table.
}

CString AfxFromUtf8(std::string_view utf8)
{
    const UINT nCodePage = AfxGetCodePageInForce();
    if (nCodePage == 65001)
        return CString(utf8);
    return CString(AfxIconvConvert(utf8, AfxIconvName(nCodePage).c_str(), "UTF-8", "?", true));
}

CString AfxSystemTextInCodePageInForce(const CString& str)
{
    return str; // built from UTF-8 in the code page in force (AfxFromUtf8)
}
