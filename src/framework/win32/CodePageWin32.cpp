/*
 * Converts text between code pages with UTF-16 as the middle step, and answers questions about the
 * system's code page and its lead bytes. Widen and Narrow each call the system twice, first for
 * the size and then for the data, and return an empty string on failure.
 */
#include <windows.h>

#include <vector>

#include "framework/CodePage.h"

namespace {

std::wstring Widen(UINT nCodePage, std::string_view bytes)
{
    if (bytes.empty())
        return {};
    const int nInput = static_cast<int>(bytes.size());
    const int nWide = ::MultiByteToWideChar(nCodePage, 0, bytes.data(), nInput, nullptr, 0);
    if (nWide <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(nWide), L'\0');
    ::MultiByteToWideChar(nCodePage, 0, bytes.data(), nInput, wide.data(), nWide);
    return wide;
}

std::string Narrow(UINT nCodePage, const std::wstring& wide)
{
    // The system call treats a zero length as an error, so empty text is answered here.
    if (wide.empty())
        return {};
    const int nInput = static_cast<int>(wide.size());
    const int nBytes = ::WideCharToMultiByte(nCodePage, 0, wide.data(), nInput, nullptr, 0, nullptr, nullptr);
    if (nBytes <= 0)
        return {};
    std::string bytes(static_cast<size_t>(nBytes), '\0');
    ::WideCharToMultiByte(nCodePage, 0, wide.data(), nInput, bytes.data(), nBytes, nullptr, nullptr);
    return bytes;
}

} // namespace

UINT AfxQuerySystemCodePage()
{
    return ::GetACP();
}

void AfxQuerySystemLeadByteRanges(UINT nCodePage, LeadByteSet& set)
{
    // When the query fails, the set keeps what the caller had in it.
    CPINFO info{};
    if (!::GetCPInfo(nCodePage, &info))
        return;
    // Pairs of first and last byte, ended by a pair of zeros.
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
        // Both ends belong to the range. The unsigned counter can pass 0xFF, where a byte would
        // wrap to 0 and loop forever.
        for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b)
            set[b] = true;
    }
}

CString AfxFromUtf8(std::string_view utf8)
{
    return CString(Narrow(AfxGetCodePageInForce(), Widen(CP_UTF8, utf8)));
}

CString AfxSystemTextInCodePageInForce(const CString& str)
{
    const UINT nSystem = ::GetACP();
    const UINT nInForce = AfxGetCodePageInForce();
    // Equal code pages skip the round trip, which could alter bytes that have no mapping.
    if (nSystem == nInForce)
        return str;
    return CString(Narrow(nInForce, Widen(nSystem, str.View())));
}
