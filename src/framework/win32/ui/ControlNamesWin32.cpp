/*
 * Attaches accessible names to a dialog's controls, taken from their label texts, and removes them
 * again on destruction. The constructor lists the child windows, pairs boxes with labels by
 * template index, and hands each name to the COM annotation service. A step that fails ends the
 * work quietly, and the members record how far it got, so that the destructor undoes just that
 * much. Construction and destruction belong on the same thread, as COM is joined per thread.
 */
#include <windows.h>

#include <objbase.h>
#include <oleacc.h>

#include <string>

#include "ControlNamesWin32.h"
#include "framework/ui/ControlLabels.h"

namespace {

// From oleacc.h, spelled out so that nothing links oleacc.dll itself.
constexpr GUID kClsidAccPropServices = {0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr GUID kIidAccPropServices = {0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
constexpr GUID kPropIdAccName = {0x608d3df8, 0x8128, 0x4aa7, {0xa4, 0x28, 0xf5, 0x5e, 0x49, 0x26, 0x72, 0x91}};

std::string Utf8Text(HWND hWnd)
{
    // One extra place holds the terminator that GetWindowTextW writes; the count it returns then
    // trims the string.
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(hWnd)) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(hWnd, text.data(), static_cast<int>(text.size()))));
    // A UTF-16 unit needs at most three bytes in UTF-8 (a surrogate pair takes four for its two),
    // so one call suffices without measuring.
    std::string utf8(text.size() * 3, '\0');
    utf8.resize(static_cast<size_t>(::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                            utf8.data(), static_cast<int>(utf8.size()), nullptr,
                                                            nullptr)));
    return utf8;
}

std::wstring Wide(const std::string& utf8)
{
    // UTF-8 never turns into more UTF-16 units than it has bytes, so this is always enough room.
    std::wstring wide(utf8.size() + 1, L'\0');
    wide.resize(static_cast<size_t>(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                                           wide.data(), static_cast<int>(wide.size()))));
    return wide;
}

} // namespace

CControlNames::CControlNames(HWND hDlg, const AFX_DLGTEMPLATE& dlgTemplate)
{
    std::vector<HWND> children;
    for (HWND hChild = ::GetWindow(hDlg, GW_CHILD); hChild != nullptr; hChild = ::GetWindow(hChild, GW_HWNDNEXT))
        children.push_back(hChild);
    const std::vector<AFX_CONTROL_LABEL> labels = AfxFindControlLabels(dlgTemplate);
    // Labels are found by template index, so a differing number of windows would put names on the
    // wrong controls. Returning here leaves COM unjoined.
    if (labels.empty() || children.size() != static_cast<size_t>(dlgTemplate.nItems))
        return;

    // The service is a COM object: this thread joins a single-threaded apartment for
    // the dialog's life, unless it already is in one.
    const HRESULT hrInit = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE, for a thread already in such an apartment, also succeeds and needs its own
    // CoUninitialize; a failure must not be balanced by one.
    m_bUninitialize = SUCCEEDED(hrInit);
    void* pServices = nullptr;
    if (FAILED(::CoCreateInstance(kClsidAccPropServices, nullptr, CLSCTX_INPROC_SERVER, kIidAccPropServices,
                                  &pServices)))
        return;
    m_pServices = static_cast<IAccPropServices*>(pServices);
    for (const AFX_CONTROL_LABEL& pair : labels) {
        const HWND hBox = children[static_cast<size_t>(pair.iControl)];
        const std::wstring name = Wide(AfxNameFromLabel(Utf8Text(children[static_cast<size_t>(pair.iLabel)])));
        // Only boxes that really got a name are kept for clearing later.
        if (SUCCEEDED(m_pServices->SetHwndPropStr(hBox, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                                  kPropIdAccName, name.c_str())))
            m_named.push_back(hBox);
    }
}

CControlNames::~CControlNames()
{
    // The names are cleared and the service released before CoUninitialize, as the interface must
    // not be used after the thread has left COM.
    if (m_pServices != nullptr) {
        for (const HWND hBox : m_named)
            m_pServices->ClearHwndProps(hBox, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &kPropIdAccName, 1);
        m_pServices->Release();
    }
    if (m_bUninitialize)
        ::CoUninitialize();
}
