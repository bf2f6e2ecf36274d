// The root of everything that receives commands: an object with a message map.
#pragma once

#include "MessageMap.h"

class CObject {
public:
    virtual ~CObject() = default;
};

class CCmdTarget : public CObject {
public:
    // Runs the handler bound to command nID with notification code nCode; FALSE when
    // this object's map chain has none.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

    static const AFX_MSGMAP* GetThisMessageMap();

protected:
    virtual const AFX_MSGMAP* GetMessageMap() const;
};
