// Synthetic track pages for the benchmarks: HTML-like lines, deterministic, with the
// marker line only at the very end so every search crosses the whole page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// xorshift: the same bytes on every machine and every run.
class CRandom {
public:
    explicit CRandom(std::uint32_t seed = 2463534242u) : m_state(seed ? seed : 1) {}
    std::uint32_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    size_t Below(size_t n) { return Next() % n; }

private:
    std::uint32_t m_state;
};

enum class PageText { SingleByte, Gbk };

struct CBenchPage {
    std::string bytes;              // lines joined by LF, the marker line last
    std::vector<std::string_view> lines; // views into bytes, without LF
    std::string reference;          // what the marker line yields
};

// Builds about nBytes of page. Gbk pages carry real Chinese text converted to GBK.
CBenchPage MakeBenchPage(size_t nBytes, PageText text);

// UTF-8 to GBK through iconv; throws std::runtime_error when iconv cannot.
std::string Utf8ToGbk(std::string_view utf8);
