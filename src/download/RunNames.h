// The names given out in one run: a second page with the same name gets " (2)", a
// third " (3)", and so on, so that no two downloads of a run share a file.
#pragma once

#include <set>
#include <string>

#include "framework/CString.h"
#include "framework/FileSystem.h"

class CRunNames {
public:
    explicit CRunNames(FileNameRules rules) : m_rules(rules) {}

    // strName (a safe name, see MakeSafeFileName) or the first free numbered form of it.
    // Called in input order, so that "second" means second in the input.
    CString Claim(const CString& strName);

private:
    std::string Key(const CString& strName) const;

    FileNameRules m_rules;
    std::set<std::string> m_taken; // as Key() gives them
};
