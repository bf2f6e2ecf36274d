// The byte search under the media link rule: the first place of a pattern in a text
// that ends at its first NUL byte. Two ways to the same answer: a block of positions
// at a time with the standard library's vector types where it has them (libstdc++'s
// <experimental/simd>), one position at a time elsewhere (libc++, MSVC) or when the
// build defines QUARN_PLAIN_BYTE_SEARCH. FindBytes is the one in use.
#pragma once

#include <cstddef>
#include <version>

#if !defined(QUARN_PLAIN_BYTE_SEARCH) && defined(__GLIBCXX__) && __has_include(<experimental/simd>)
#define QUARN_VECTOR_BYTE_SEARCH 1
#else
#define QUARN_VECTOR_BYTE_SEARCH 0
#endif

namespace bytesearch {

constexpr size_t kNotFound = static_cast<size_t>(-1);

// First occurrence of the pattern (nPattern > 0 bytes, none of them NUL) at or after
// nFrom that lies before the first NUL byte from nFrom on, or kNotFound.
size_t FindBytes(const char* pText, size_t nText, size_t nFrom, const char* pPattern, size_t nPattern);

size_t FindBytesPlain(const char* pText, size_t nText, size_t nFrom, const char* pPattern, size_t nPattern);
#if QUARN_VECTOR_BYTE_SEARCH
size_t FindBytesVector(const char* pText, size_t nText, size_t nFrom, const char* pPattern, size_t nPattern);
#endif

} // namespace bytesearch
