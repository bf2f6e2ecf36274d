// Texts between the code page in force and Qt's strings.
#pragma once

#include <QString>

#include "framework/CString.h"
#include "framework/CodePage.h"

inline QString AfxQtString(const CString& str)
{
    return QString::fromStdString(AfxToUtf8(str));
}

inline QString AfxQtString(LPCSTR psz)
{
    return AfxQtString(CString(psz));
}

inline CString AfxQtCString(const QString& str)
{
    return AfxFromUtf8(str.toStdString());
}
