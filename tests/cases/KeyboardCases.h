// The main window's keyboard: one row per key and place of the focus, and what follows.
// Both windows run this table: the Qt one in tests/ui/KeyboardTest.cpp, the Win32 one
// under Wine in tests/win32/WindowDriverTest.cpp. A row that one of them cannot run
// says why; everything else must come out the same.
#pragma once

#include <ostream>

#include "res/resource.h"

namespace keyboardcases {

enum class Key { Tab, ShiftTab, Enter, KeypadEnter, Space, Escape, F1, AltF4 };

enum class Outcome {
    FocusMoves,     // to the row's nFocusAfter
    ReadsUrl,       // the Read URL command ran: the link is in the second box
    EndsWithOk,     // the dialog ends as OK (the program with status 0)
    EndsWithCancel, // the dialog ends as Cancel (the program with status 0)
    ShowsHelpBox,   // the help command ran; with no help engine, "启动帮助失败。"
};

struct Row {
    const char* name;
    int nFocus;
    Key key;
    Outcome outcome;
    int nFocusAfter;
    const char* notOnQt; // why the Qt window does not run the row, or null
};

inline constexpr Row kRows[] = {
    {"TabFromPageUrl", IDC_PAGE_URL, Key::Tab, Outcome::FocusMoves, IDC_MEDIA_URL, nullptr},
    {"TabFromMediaUrl", IDC_MEDIA_URL, Key::Tab, Outcome::FocusMoves, IDC_READ_URL, nullptr},
    {"TabWrapsFromButton", IDC_READ_URL, Key::Tab, Outcome::FocusMoves, IDC_PAGE_URL, nullptr},
    {"ShiftTabWrapsFromPageUrl", IDC_PAGE_URL, Key::ShiftTab, Outcome::FocusMoves, IDC_READ_URL, nullptr},
    {"ShiftTabFromButton", IDC_READ_URL, Key::ShiftTab, Outcome::FocusMoves, IDC_MEDIA_URL, nullptr},
    {"ShiftTabFromMediaUrl", IDC_MEDIA_URL, Key::ShiftTab, Outcome::FocusMoves, IDC_PAGE_URL, nullptr},
    {"EnterOnButton", IDC_READ_URL, Key::Enter, Outcome::ReadsUrl, 0, nullptr},
    {"SpaceOnButton", IDC_READ_URL, Key::Space, Outcome::ReadsUrl, 0, nullptr},
    {"F1InPageUrl", IDC_PAGE_URL, Key::F1, Outcome::ShowsHelpBox, 0, nullptr},
    {"F1OnButton", IDC_READ_URL, Key::F1, Outcome::ShowsHelpBox, 0, nullptr},
    {"EnterInPageUrl", IDC_PAGE_URL, Key::Enter, Outcome::EndsWithOk, 0, nullptr},
    {"EnterInMediaUrl", IDC_MEDIA_URL, Key::Enter, Outcome::EndsWithOk, 0, nullptr},
    {"KeypadEnterInPageUrl", IDC_PAGE_URL, Key::KeypadEnter, Outcome::EndsWithOk, 0, nullptr},
    {"EscapeInPageUrl", IDC_PAGE_URL, Key::Escape, Outcome::EndsWithCancel, 0, nullptr},
    {"EscapeInMediaUrl", IDC_MEDIA_URL, Key::Escape, Outcome::EndsWithCancel, 0, nullptr},
    {"EscapeOnButton", IDC_READ_URL, Key::Escape, Outcome::EndsWithCancel, 0, nullptr},
    {"AltF4", IDC_PAGE_URL, Key::AltF4, Outcome::EndsWithCancel, 0,
     "Alt+F4 is the window manager's, and the offscreen platform has none: the close request it sends is "
     "MainWindowClose here, and tests/ui/window_manager_test.py under openbox"},
};

inline void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

} // namespace keyboardcases
