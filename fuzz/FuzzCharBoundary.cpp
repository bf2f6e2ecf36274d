// The character walker, FindAtCharBoundary and ScanLine under every code page of the
// lead-byte table, each checked against a plain walk over character starts; and the
// plain byte search against the vector one, where the build has both.
//
// Input: byte 0 picks the pattern length for FindAtCharBoundary (0..15); the next that
// many bytes are the pattern (up to its first NUL; "," when that leaves it empty), the
// rest is the text. The whole input after byte 0 is also scanned as one line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/CharWalker.h"
#include "link/ByteSearch.h"
#include "link/MediaLinkScanner.h"

namespace {

constexpr char kHost[] = "media.fuzz.example";
constexpr char kPrefix[] = "http://media.fuzz.example/djmusic/";

struct CodePageCase {
    UINT nCodePage;
    // Lead-byte ranges as first/last pairs, written out again here rather than taken
    // from the code under test.
    unsigned ranges[3][2];
    int nRanges;
};

constexpr CodePageCase kCodePages[] = {
    {932, {{0x81, 0x9F}, {0xE0, 0xFC}}, 2},
    {936, {{0x81, 0xFE}}, 1},
    {949, {{0x81, 0xFE}}, 1},
    {950, {{0x81, 0xFE}}, 1},
    {1361, {{0x81, 0xD3}, {0xD8, 0xDE}, {0xE0, 0xF9}}, 3},
    {65000, {}, 0},
    {65001, {}, 0},
    {1252, {}, 0},
    {20127, {}, 0},
};

bool IsLead(const CodePageCase& cp, unsigned char b)
{
    for (int r = 0; r < cp.nRanges; ++r) {
        if (b >= cp.ranges[r][0] && b <= cp.ranges[r][1])
            return true;
    }
    return false;
}

// The text before its first NUL byte.
std::string UpToNul(const std::string& s)
{
    return s.substr(0, s.find('\0'));
}

// The length of the character at text[i]: a lead byte takes the next byte whatever it
// is; a UTF-8 lead its continuation bytes when all are there; anything else one byte.
size_t ModelCharLength(const CodePageCase& cp, const std::string& text, size_t i)
{
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (cp.nCodePage != 65001)
        return IsLead(cp, b) && i + 1 < text.size() ? 2 : 1;
    size_t n = 1;
    if ((b & 0xE0) == 0xC0)
        n = 2;
    else if ((b & 0xF0) == 0xE0)
        n = 3;
    else if (b >= 0xF0)
        n = 4;
    if (i + n > text.size())
        return 1;
    for (size_t k = 1; k < n; ++k) {
        if (static_cast<unsigned char>(text[i + k]) < 0x80 || static_cast<unsigned char>(text[i + k]) > 0xBF)
            return 1;
    }
    return n;
}

int ModelFind(const CodePageCase& cp, const std::string& fullText, const std::string& fullPattern)
{
    const std::string text = UpToNul(fullText);
    const std::string pattern = UpToNul(fullPattern);
    size_t i = 0;
    while (i + pattern.size() <= text.size()) {
        if (text.compare(i, pattern.size(), pattern) == 0)
            return static_cast<int>(i);
        i += IsLead(cp, static_cast<unsigned char>(text[i])) ? 2 : 1;
    }
    return -1;
}

bool ModelScan(const CodePageCase& cp, const std::string& line, std::string& link)
{
    const int m = ModelFind(cp, line, "file:");
    if (m < 0)
        return false;
    const size_t tailStart = static_cast<size_t>(m) + 7;
    const std::string tail = tailStart < line.size() ? line.substr(tailStart) : std::string();
    const int d = ModelFind(cp, tail, ",");
    const std::string reference = d - 1 > 0 ? tail.substr(0, static_cast<size_t>(d - 1)) : std::string();
    link = kPrefix + reference + ".mp4";
    return true;
}

[[noreturn]] void Mismatch(const char* what, UINT nCodePage, int got, int want)
{
    std::fprintf(stderr, "MISMATCH %s under code page %u: got %d, model %d\n", what, nCodePage, got, want);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t nPattern = std::min<size_t>(data[0] % 16, input.size());
    std::string pattern = UpToNul(input.substr(0, nPattern));
    if (pattern.empty())
        pattern = ",";
    const std::string text = input.substr(nPattern);

    for (const CodePageCase& cp : kCodePages) {
        const CCharWalker walker(cp.nCodePage);
        for (size_t i = 0; i < input.size();) {
            const size_t n = walker.Length(input, i);
            const size_t nModel = ModelCharLength(cp, input, i);
            if (n != nModel)
                Mismatch("CCharWalker::Length", cp.nCodePage, static_cast<int>(n), static_cast<int>(nModel));
            i += n;
        }
        const size_t nLimit = text.size() / 2;
        size_t nModelPrefix = 0;
        while (nModelPrefix < text.size() && nModelPrefix + ModelCharLength(cp, text, nModelPrefix) <= nLimit)
            nModelPrefix += ModelCharLength(cp, text, nModelPrefix);
        if (walker.PrefixAtCharStart(text, nLimit) != nModelPrefix)
            Mismatch("CCharWalker::PrefixAtCharStart", cp.nCodePage, static_cast<int>(walker.PrefixAtCharStart(text, nLimit)),
                     static_cast<int>(nModelPrefix));

        const CMediaLinkScanner scanner(kHost, cp.nCodePage);

        const int got = scanner.FindAtCharBoundary(text.c_str(), pattern.c_str());
        const int want = ModelFind(cp, text, pattern);
        if (got != want)
            Mismatch("FindAtCharBoundary", cp.nCodePage, got, want);

        const std::string untouched = "untouched";
        CString link(untouched.c_str());
        const bool bGot = scanner.ScanLine(CString(input), link) != FALSE;
        std::string wantLink = untouched;
        const bool bWant = ModelScan(cp, input, wantLink);
        if (bGot != bWant)
            Mismatch("ScanLine result", cp.nCodePage, bGot, bWant);
        if (link.Str() != wantLink)
            Mismatch("ScanLine link length", cp.nCodePage, link.GetLength(), static_cast<int>(wantLink.size()));
    }
#if QUARN_VECTOR_BYTE_SEARCH
    for (const size_t nFrom : {size_t{0}, text.size() / 2}) {
        const size_t nVector = bytesearch::FindBytesVector(text.data(), text.size(), nFrom, pattern.data(), pattern.size());
        const size_t nPlain = bytesearch::FindBytesPlain(text.data(), text.size(), nFrom, pattern.data(), pattern.size());
        if (nPlain != nVector) {
            std::fprintf(stderr, "MISMATCH FindBytesPlain from %zu: got %zu, vector search %zu\n", nFrom, nPlain, nVector);
            std::abort();
        }
    }
#endif
    return 0;
}
