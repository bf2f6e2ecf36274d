// The framework's strings come from the string table of the resource source in force.
// Programs linked without that table (the tests) get the same texts from the built-in
// copy, converted to the code page in force, and so do programs that carry an English
// catalog (Language.h) when the run is in English.
#include <windows.h>

#include <vector>

#include "ResourceHandle.h"
#include "framework/Language.h"
#include "framework/Strings.h"

BOOL AfxLoadString(UINT nID, CString& str)
{
    if (AfxIsTranslating())
        return AfxLoadBuiltInString(nID, str);
    const HINSTANCE hResource = AfxGetResourceHandle();
    // A zero-sized buffer asks for a pointer to the resource, whose length bounds the
    // bytes that the converted string can take.
    const wchar_t* pResource = nullptr;
    const int nChars = ::LoadStringW(hResource, nID, reinterpret_cast<LPWSTR>(&pResource), 0);
    if (nChars > 0) {
        std::vector<char> buffer(static_cast<size_t>(nChars) * 4 + 1);
        const int nBytes = ::LoadStringA(hResource, nID, buffer.data(), static_cast<int>(buffer.size()));
        if (nBytes > 0) {
            str = CString(buffer.data(), nBytes);
            return TRUE;
        }
    }
    return AfxLoadBuiltInString(nID, str);
}
