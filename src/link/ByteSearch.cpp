#include "ByteSearch.h"

#include <cstring>
#include <string_view>

#if QUARN_VECTOR_BYTE_SEARCH
#include <experimental/simd>
#endif

namespace bytesearch {

size_t FindBytesPlain(const char* pText, size_t nText, size_t nFrom, const char* pPattern, size_t nPattern)
{
    if (nPattern > nText || nFrom > nText - nPattern)
        return kNotFound;
    const void* pNul = std::memchr(pText + nFrom, '\0', nText - nFrom);
    const size_t nEnd = pNul != nullptr ? static_cast<size_t>(static_cast<const char*>(pNul) - pText) : nText;
    const size_t nFound = std::string_view(pText, nEnd).find(std::string_view(pPattern, nPattern), nFrom);
    return nFound == std::string_view::npos ? kNotFound : nFound;
}

#if QUARN_VECTOR_BYTE_SEARCH

namespace {

// Sixteen positions at a time (the machine's vector width): a position is a candidate
// when it holds the pattern's first byte and the pattern's last byte lies where it should.
namespace stdx = std::experimental;
using Block = stdx::native_simd<unsigned char>;
constexpr size_t kBlock = Block::size();

Block LoadBlock(const char* p)
{
    return Block(reinterpret_cast<const unsigned char*>(p), stdx::element_aligned);
}

// The block's positions from j + nSkip on, in order: the first that starts the pattern,
// kNotFound when a NUL byte comes first, or kNoneHere.
constexpr size_t kNoneHere = kNotFound - 1;

size_t SettleBlock(const char* pText, size_t j, size_t nSkip, const char* pPattern, size_t nPattern)
{
    for (size_t k = nSkip; k < kBlock; ++k) {
        if (pText[j + k] == '\0')
            return kNotFound;
        if (pText[j + k] == pPattern[0] && std::memcmp(pText + j + k, pPattern, nPattern) == 0)
            return j + k;
    }
    return kNoneHere;
}

} // namespace

// The pattern holds no NUL byte, so a match never straddles one.
size_t FindBytesVector(const char* pText, size_t nText, size_t nFrom, const char* pPattern, size_t nPattern)
{
    if (nPattern > nText || nFrom > nText - nPattern)
        return kNotFound;
    const size_t nSpan = kBlock + nPattern - 1; // bytes that one block's test reads
    if (nText < nSpan) {
        for (size_t i = nFrom; i + nPattern <= nText; ++i) {
            if (pText[i] == '\0')
                return kNotFound;
            if (pText[i] == pPattern[0] && std::memcmp(pText + i, pPattern, nPattern) == 0)
                return i;
        }
        return kNotFound;
    }
    const Block first(static_cast<unsigned char>(pPattern[0]));
    const Block last(static_cast<unsigned char>(pPattern[nPattern - 1]));
    const Block nul(0);
    size_t i = nFrom;
    for (; i + nSpan <= nText; i += kBlock) {
        const Block head = LoadBlock(pText + i);
        if (stdx::none_of(((head == first) && (LoadBlock(pText + i + nPattern - 1) == last)) || (head == nul)))
            continue;
        const size_t nFound = SettleBlock(pText, i, 0, pPattern, nPattern);
        if (nFound != kNoneHere)
            return nFound;
    }
    // The last positions: one more block, ending at the text's end and overlapping the
    // previous one, whose positions it skips.
    const size_t j = nText - nSpan;
    if (i >= j + kBlock)
        return kNotFound;
    const Block head = LoadBlock(pText + j);
    if (stdx::none_of(((head == first) && (LoadBlock(pText + j + nPattern - 1) == last)) || (head == nul)))
        return kNotFound;
    const size_t nFound = SettleBlock(pText, j, i - j, pPattern, nPattern);
    return nFound == kNoneHere ? kNotFound : nFound;
}

#endif // QUARN_VECTOR_BYTE_SEARCH

size_t FindBytes(const char* pText, size_t nText, size_t nFrom, const char* pPattern, size_t nPattern)
{
#if QUARN_VECTOR_BYTE_SEARCH
    return FindBytesVector(pText, nText, nFrom, pPattern, nPattern);
#else
    return FindBytesPlain(pText, nText, nFrom, pPattern, nPattern);
#endif
}

} // namespace bytesearch
