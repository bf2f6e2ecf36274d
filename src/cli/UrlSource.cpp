#include "UrlSource.h"

namespace {

const std::vector<std::string> kFromInput{"-"};

// A line of nothing but white space names no page; any other line is taken whole.
bool IsBlank(const std::string& line)
{
    return line.find_first_not_of(" \t\r\v\f") == std::string::npos;
}

} // namespace

CUrlSource::CUrlSource(const std::vector<std::string>& args, std::istream& input)
    : m_args(args.empty() ? kFromInput : args), m_input(input)
{
}

BOOL CUrlSource::GetNext(CString& strUrl)
{
    for (;;) {
        if (m_bInInput) {
            if (GetNextLine(strUrl))
                return TRUE;
            m_bInInput = false;
        }
        if (m_iNextArg == m_args.size())
            return FALSE;
        const std::string& arg = m_args[m_iNextArg++];
        if (arg == "-") {
            m_bInInput = true;
            continue;
        }
        strUrl = CString(arg);
        return TRUE;
    }
}

// Only a trailing CR goes: everything else on the line is the URL, spaces included.
BOOL CUrlSource::GetNextLine(CString& strUrl)
{
    std::string line;
    while (std::getline(m_input, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (IsBlank(line))
            continue;
        strUrl = CString(std::move(line));
        return TRUE;
    }
    return FALSE;
}
