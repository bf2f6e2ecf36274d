// URL handling: which URLs count as local files, how a file URL's path is decoded, and
// which stream opening a URL chooses. Checked against plain models:
//  - a URL is a file URL only when it parses and its scheme (letters, digits, "+-."
//    after a letter, before the first ':') is "file" in any case; it names a local file
//    only without a host or with "localhost";
//  - the path part keeps its query and fragment as written; it decodes by %XX escapes
//    before the first '?' or '#', anything else as written, and ends at a decoded NUL;
//  - opening a local file URL gives a local text file or a file error, never an
//    internet stream; a URL whose scheme no opener serves, a file URL naming another
//    host included, gives an internet error and no stream.
// Only URLs that cannot reach the network are opened.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "framework/Exceptions.h"
#include "framework/Internet.h"

namespace {

// A few files the corpus names, so that opening succeeds as well as fails.
constexpr char kScratchDir[] = "/tmp/quarn-fuzz-url";

void MakeScratchFiles()
{
    ::mkdir(kScratchDir, 0700);
    for (const char* name : {"page.html", "a b.html", "%41.html", "\xE4\xB8\xAD.html", "sub"}) {
        const std::string path = std::string(kScratchDir) + "/" + name;
        if (std::string_view(name) == "sub") {
            ::mkdir(path.c_str(), 0700);
            continue;
        }
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fputs("x file: 'abc', y\n", f);
            std::fclose(f);
        }
    }
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The scheme in lower case, or empty when the URL starts with none.
std::string ModelScheme(std::string_view url)
{
    std::string scheme;
    for (size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':')
            return scheme;
        const bool bOk = IsAlpha(c) || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!bOk)
            return {};
        scheme += Lower(c);
    }
    return {};
}

bool ModelLocalAuthority(std::string_view url)
{
    std::string_view rest = url.substr(url.find(':') + 1);
    if (rest.substr(0, 2) != "//")
        return true;
    rest.remove_prefix(2);
    std::string host(rest.substr(0, rest.find_first_of("/?#")));
    for (char& c : host)
        c = Lower(c);
    return host.empty() || host == "localhost";
}

int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string ModelDecode(std::string_view in)
{
    std::string out;
    size_t i = 0;
    while (i < in.size() && in[i] != '?' && in[i] != '#') {
        if (in[i] == '%' && i + 2 < in.size() && Hex(in[i + 1]) >= 0 && Hex(in[i + 2]) >= 0) {
            out += static_cast<char>(Hex(in[i + 1]) * 16 + Hex(in[i + 2]));
            i += 3;
        } else {
            out += in[i++];
        }
    }
    out += in.substr(i);
    return out.substr(0, out.find('\0'));
}

std::string PercentEncodeAll(std::string_view in)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : in) {
        const auto b = static_cast<unsigned char>(c);
        out += '%';
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

[[noreturn]] void Mismatch(const char* what)
{
    std::fprintf(stderr, "MISMATCH %s\n", what);
    std::abort();
}

void CheckDecode(const std::string& in)
{
    CString decoded;
    if (afxnet::UnescapeFilePath(CString(in), decoded) != 0)
        Mismatch("decoding refused a path");
    if (decoded.Str() != ModelDecode(in))
        Mismatch("decoded path");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    MakeScratchFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string url(reinterpret_cast<const char*>(data), size);

    // Decoding: any text decodes by the model, and every byte up to a NUL survives an escape.
    CheckDecode(url);
    CString roundTrip;
    afxnet::UnescapeFilePath(CString(PercentEncodeAll(url)), roundTrip);
    if (roundTrip.Str() != url.substr(0, url.find('\0')))
        Mismatch("escaped bytes did not decode back");

    // The file decision.
    afxnet::CrackedUrl cracked;
    const bool bParsed = afxnet::CrackUrl(CString(url), cracked);
    const std::string scheme = ModelScheme(url);
    const bool bHasNul = url.find('\0') != std::string::npos;
    if (bParsed && (scheme.empty() || bHasNul))
        Mismatch("parsed a URL without a scheme or with a NUL byte");
    const bool bFileScheme = bParsed && cracked.scheme == afxnet::Scheme::File;
    if (bFileScheme != (bParsed && scheme == "file"))
        Mismatch("file decision disagrees with the scheme");
    std::string host = cracked.strHost.Str();
    for (char& c : host)
        c = Lower(c);
    const bool bFile = bFileScheme && (host.empty() || host == "localhost");
    if (bFileScheme && bFile != ModelLocalAuthority(url))
        Mismatch("the host decides otherwise than the model");
    if (bParsed) {
        using afxnet::Scheme;
        const Scheme want = scheme == "http" ? Scheme::Http
            : scheme == "https"              ? Scheme::Https
            : scheme == "ftp"                ? Scheme::Ftp
            : scheme == "gopher"             ? Scheme::Gopher
            : scheme == "file"               ? Scheme::File
                                             : Scheme::Unknown;
        if (cracked.scheme != want)
            Mismatch("scheme");
    }
    if (!bFile && !cracked.strPath.IsEmpty())
        Mismatch("a path part for a URL that is no file URL");
    if (bFile) {
        const size_t nExtra = url.find_first_of("?#", url.find(':') + 1);
        const std::string_view extra = nExtra == std::string::npos ? std::string_view() : std::string_view(url).substr(nExtra);
        if (!cracked.strPath.View().ends_with(extra))
            Mismatch("the query and fragment are not kept in the path part as written");
        CheckDecode(cracked.strPath.Str());
    }

    // Stream choice, only where no network can be reached.
    const bool bNetwork = scheme == "http" || scheme == "https" || scheme == "ftp";
    if (bNetwork)
        return 0;
    CInternetSession session("quarn-fuzz");
    try {
        const std::unique_ptr<CStdioFile> pStream = session.OpenURL(CString(url));
        if (!bFile)
            Mismatch("a URL no opener serves gave no error");
        if (!pStream || dynamic_cast<CInternetFile*>(pStream.get()) != nullptr)
            Mismatch("a file URL did not give a local file");
    } catch (const CFileException&) {
        if (!bFile)
            Mismatch("a file error for a URL that is no file URL");
    } catch (const CInternetException&) {
        if (bFile)
            Mismatch("an internet error for a file URL");
    }
    return 0;
}
