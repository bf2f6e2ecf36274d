// Both byte searches, the plain one and (where the standard library has vector types)
// the vector one, against the same cases and a position-by-position model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/ByteSearch.h"

namespace {

using bytesearch::kNotFound;
using FindFunction = size_t (*)(const char*, size_t, size_t, const char*, size_t);

// One search under test; the name goes into failure messages to tell which one disagreed.
struct Implementation {
    const char* name;
    FindFunction find;
};

// The vector entry is compiled in only where the macro is nonzero, so elsewhere the tests run on
// the plain search alone.
std::vector<Implementation> Implementations()
{
    std::vector<Implementation> all = {{"plain", &bytesearch::FindBytesPlain}};
#if QUARN_VECTOR_BYTE_SEARCH
    all.push_back({"vector", &bytesearch::FindBytesVector});
#endif
    return all;
}

// Position by position: the first match, unless a NUL byte comes first.
size_t ModelFind(const std::string& text, size_t nFrom, const std::string& pattern)
{
    // The bound is written as a sum because text.size() - pattern.size() would wrap round for a
    // pattern longer than the text. A NUL inside a candidate needs no extra check: the patterns
    // hold none, so the comparison fails and the loop then reaches the NUL.
    for (size_t i = nFrom; i + pattern.size() <= text.size(); ++i) {
        if (text[i] == '\0')
            return kNotFound;
        if (text.compare(i, pattern.size(), pattern) == 0)
            return i;
    }
    return kNotFound;
}

struct FindCase {
    const char* name;
    std::string text;
    // Offsets count from the start of the text, not from nFrom: "a,b,c," searched from 2 gives 3,
    // not 1.
    size_t nFrom;
    std::string pattern;
    size_t expected;
};

const std::string kLong(100, 'x'); // longer than any machine's vector block

// NUL bytes are added as std::string(1, '\0') because a plain literal converted to std::string
// would end there. In the case across a block's end the match covers offsets 14 to 18, so it
// straddles a 16-byte boundary.
const FindCase kCases[] = {
    {"at the start", "file:x", 0, "file:", 0},
    {"at the very end of a long text", kLong + "file:", 0, "file:", 100},
    {"across the first block's end", std::string(14, 'x') + "file:" + kLong, 0, "file:", 14},
    {"first of two", kLong + "," + kLong + ",", 0, ",", 100},
    {"from a later start", "a,b,c,", 2, ",", 3},
    {"start past the last match", "a,b" + kLong, 2, ",", kNotFound},
    {"NUL before the match", kLong + std::string(1, '\0') + "file:", 0, "file:", kNotFound},
    {"NUL inside the would-be match", "fi" + std::string(1, '\0') + "le:" + kLong, 0, "file:", kNotFound},
    {"NUL after the match", "file:" + std::string(1, '\0') + kLong, 0, "file:", 0},
    {"NUL only before the start", std::string(1, '\0') + "a,", 1, ",", 2},
    {"last byte of the pattern wrong", kLong + "file;", 0, "file:", kNotFound},
    {"pattern longer than the text", "fil", 0, "file:", kNotFound},
    {"start at the text's end", "a,", 2, ",", kNotFound},
    {"pattern longer than a block", kLong + "0123456789abcdefghij0123456789", 0,
     "0123456789abcdefghij0123456789", 100},
};

TEST(ByteSearch, FindsTheFirstMatchBeforeTheFirstNul)
{
    for (const Implementation& impl : Implementations()) {
        for (const FindCase& c : kCases) {
            EXPECT_EQ(impl.find(c.text.data(), c.text.size(), c.nFrom, c.pattern.data(), c.pattern.size()),
                      c.expected)
                << impl.name << ": " << c.name;
        }
    }
}

TEST(ByteSearch, AgreesWithThePositionByPositionModel)
{
    // Every length up to past two blocks, every start, over an alphabet that makes
    // matches, near-matches and NUL bytes common.
    const char alphabet[] = {'a', 'b', 'a', 'b', ',', '\0'};
    // The last pattern is 21 bytes long, so it does not fit in a 16-byte block.
    const std::string patterns[] = {",", "ab", "aba", "ab,", std::string(20, 'a') + ","};
    // A fixed seed makes failures repeatable. It is not reset between implementations, so each
    // gets its own texts, and the model is asked afresh for each.
    unsigned seed = 2024;
    for (const Implementation& impl : Implementations()) {
        for (size_t nLength = 0; nLength <= 80; ++nLength) {
            std::string text;
            for (size_t i = 0; i < nLength; ++i) {
                seed = seed * 1103515245u + 12345u;
                // The high bits are used because the low bits of such a generator repeat after
                // very few steps.
                text += alphabet[(seed >> 16) % sizeof alphabet];
            }
            for (const std::string& pattern : patterns) {
                // A start equal to the length is included: nothing is left to search there, and
                // the answer must be kNotFound.
                for (size_t nFrom = 0; nFrom <= nLength; ++nFrom) {
                    ASSERT_EQ(impl.find(text.data(), text.size(), nFrom, pattern.data(), pattern.size()),
                              ModelFind(text, nFrom, pattern))
                        << impl.name << ": text " << testing::PrintToString(text) << " from " << nFrom
                        << " pattern " << pattern;
                }
            }
        }
    }
}

TEST(ByteSearch, TheFastPathIsInUseWhereTheLibraryHasIt)
{
#if defined(__GLIBCXX__) && !defined(QUARN_PLAIN_BYTE_SEARCH)
    EXPECT_EQ(QUARN_VECTOR_BYTE_SEARCH, 1) << "libstdc++ has <experimental/simd>; the plain search was chosen";
#else
    // The macro is used as a value, so it has to be defined as 0 here, not left undefined.
    EXPECT_EQ(QUARN_VECTOR_BYTE_SEARCH, 0);
#endif
    // Goes through the common entry point, whichever search stands behind it.
    EXPECT_EQ(bytesearch::FindBytes("ab,", 3, 0, ",", 1), 2u);
}

} // namespace
