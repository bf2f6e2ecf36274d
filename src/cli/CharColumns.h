// How many terminal columns a character takes: 2 for East Asian wide characters, 0 for
// combining marks and zero-width spaces, 1 otherwise.
#pragma once

int CharColumns(char32_t c);
