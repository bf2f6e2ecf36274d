// Paragraphs of UTF-8 text laid out for a terminal, Chinese and English alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Columns the text takes on a terminal.
int TextColumns(std::string_view utf8);

// The text in lines of at most nColumns columns. Lines break at spaces (which go) and
// between Chinese characters, never inside a word, never before a closing or after an
// opening punctuation mark; a word wider than a line stands on a line of its own.
std::vector<std::string> WrapText(std::string_view utf8, int nColumns);
