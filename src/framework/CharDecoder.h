// One character of a code page in UTF-8, taken strictly from the system's table: a byte
// or byte pair that the table does not define is refused rather than guessed at.
// Implemented per backend (iconv; MultiByteToWideChar).
#pragma once

#include <string>
#include <string_view>

#include "Types.h"

class CCharDecoder {
public:
    explicit CCharDecoder(UINT nCodePage);
    ~CCharDecoder();
    CCharDecoder(const CCharDecoder&) = delete;
    CCharDecoder& operator=(const CCharDecoder&) = delete;

    // Appends the UTF-8 of the one character in ch (one byte, or a lead byte and the byte
    // after it); false, with nothing appended, when the table does not define it.
    bool Decode(std::string_view ch, std::string& utf8);

private:
    UINT m_nCodePage;
    void* m_pConverter = nullptr; // the backend's, where it keeps one
};
