/*
 * Converts the bytes of a character from the decoder's code page to UTF-8 by way of UTF-16; the
 * output is appended last, so a failure leaves the caller's string unchanged.
 */
#include <windows.h>

#include "framework/CharDecoder.h"

CCharDecoder::CCharDecoder(UINT nCodePage) : m_nCodePage(nCodePage) {}

CCharDecoder::~CCharDecoder() = default;

bool CCharDecoder::Decode(std::string_view ch, std::string& utf8)
{
    wchar_t wide[4];
    const int nWide = ::MultiByteToWideChar(m_nCodePage, MB_ERR_INVALID_CHARS, ch.data(), static_cast<int>(ch.size()),
                                            wide, 4);
    // Zero covers empty input, invalid bytes and results over four units.
    if (nWide <= 0)
        return false;
    char bytes[16];
    const int nBytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, nWide, bytes, sizeof bytes, nullptr, nullptr);
    if (nBytes <= 0)
        return false;
    utf8.append(bytes, static_cast<size_t>(nBytes));
    return true;
}
