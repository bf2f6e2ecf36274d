#include "RunNames.h"

#include <string_view>

#include "SafeFileName.h"
#include "framework/AsciiText.h"

std::string CRunNames::Key(const CString& strName) const
{
    std::string key = strName.Str();
    if (m_rules.bWindowsNames) {
        // Windows file systems ignore letter case; ASCII is enough to avoid a clash,
        // at worst a name gets a number it would not have needed.
        for (char& ch : key)
            ch = AsciiLower(ch);
    }
    return key;
}

CString CRunNames::Claim(const CString& strName)
{
    if (m_taken.insert(Key(strName)).second)
        return strName;
    const std::string_view name = strName.View();
    const CString strStem(name.substr(0, name.size() - std::string_view(kMediaSuffix).size()));
    for (unsigned n = 2;; ++n) {
        const CString strCandidate = FitFileName(strStem, CString(" (" + std::to_string(n) + ")"), m_rules);
        if (m_taken.insert(Key(strCandidate)).second)
            return strCandidate;
    }
}
