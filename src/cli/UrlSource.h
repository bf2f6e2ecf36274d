// The page URLs to resolve, one at a time: the arguments in order, with "-" (or no
// argument at all) standing for the lines of standard input.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "framework/CString.h"
#include "framework/Types.h"

class CUrlSource {
public:
    CUrlSource(const std::vector<std::string>& args, std::istream& input);

    // The next URL; FALSE when there are no more. Standard input is read one line per
    // call, so a long list is never held whole.
    BOOL GetNext(CString& strUrl);

private:
    BOOL GetNextLine(CString& strUrl);

    std::vector<std::string> m_args;
    size_t m_iNextArg = 0;
    bool m_bInInput = false;
    std::istream& m_input;
};
