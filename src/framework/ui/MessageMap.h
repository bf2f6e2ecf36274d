// Message maps: static tables that bind window messages and commands to handlers.
// A class declares DECLARE_MESSAGE_MAP() and defines its table between
// BEGIN_MESSAGE_MAP(theClass, baseClass) and END_MESSAGE_MAP(); lookup walks the
// class's table, then its base's.
#pragma once

#include "WinTypes.h"

class CCmdTarget;

// Each entry calls its handler through a small function made by the entry's macro,
// which knows the handler's class and signature.
typedef LRESULT (*AFX_PMSGHANDLER)(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode; // notification code for WM_COMMAND
    UINT nID;   // first control or command id
    UINT nLastID;
    AFX_PMSGHANDLER pfn; // null ends the table
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                                                                                  \
protected:                                                                                                     \
    static const AFX_MSGMAP* GetThisMessageMap();                                                              \
    const AFX_MSGMAP* GetMessageMap() const override;                                                          \
                                                                                                               \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                                 \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }                          \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                                            \
    {                                                                                                          \
        using ThisClass [[maybe_unused]] = theClass;                                                           \
        using TheBaseClass = baseClass;                                                                        \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                                      \
    { 0, 0, 0, 0, nullptr }                                                                                    \
    }                                                                                                          \
    ;                                                                                                          \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};              \
    return &messageMap;                                                                                        \
    }

#define AFX_MSG_HANDLER(call)                                                                                  \
    [](CCmdTarget* pTarget, [[maybe_unused]] WPARAM wParam, [[maybe_unused]] LPARAM lParam) -> LRESULT {       \
        [[maybe_unused]] ThisClass* pThis = static_cast<ThisClass*>(pTarget);                                  \
        call;                                                                                                  \
    }

#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, AFX_MSG_HANDLER(pThis->OnPaint(); return 0)},

#define ON_WM_QUERYDRAGICON()                                                                                  \
    {WM_QUERYDRAGICON, 0, 0, 0, AFX_MSG_HANDLER(return reinterpret_cast<LRESULT>(pThis->OnQueryDragIcon()))},

#define ON_CONTROL(wNotifyCode, id, memberFxn)                                                                 \
    {WM_COMMAND, static_cast<UINT>(wNotifyCode), static_cast<UINT>(id), static_cast<UINT>(id),                \
     AFX_MSG_HANDLER((pThis->*(memberFxn))(); return 0)},

#define ON_COMMAND(id, memberFxn) ON_CONTROL(0, id, memberFxn)

#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)

#define ON_MESSAGE(message, memberFxn)                                                                         \
    {static_cast<UINT>(message), 0, 0, 0, AFX_MSG_HANDLER(return (pThis->*(memberFxn))(wParam, lParam))},

// Looks up the first entry for a message (commands by notification code and id).
const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* pMap, UINT nMessage, UINT nCode, UINT nID);
