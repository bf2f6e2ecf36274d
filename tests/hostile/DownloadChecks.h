// What the download tests compare files by, and the bytes they serve.
#pragma once

#include <openssl/evp.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace quarntest {

// Sha256 returns lower-case hex text, so a mismatch prints two short digests and not whole files,
// and RandomBytes returns the same content for the same count and seed.
inline std::string Sha256(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int nDigest = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &nDigest, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < nDigest; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

inline std::string RandomBytes(std::size_t nCount, unsigned nSeed)
{
    // The C++ standard fixes mt19937's sequence, so a size and a seed are enough to name a test
    // file.
    std::mt19937 random(nSeed);
    std::string bytes(nCount, '\0');
    for (char& ch : bytes)
        ch = static_cast<char>(random() & 0xFF);
    return bytes;
}

} // namespace quarntest
