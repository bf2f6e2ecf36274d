// Synthetic track pages for the benchmarks: HTML-like lines, deterministic, with the
// marker line only at the very end so every search crosses the whole page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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
