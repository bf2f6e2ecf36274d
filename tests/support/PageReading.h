// Reading a whole page through CPageReader, shared by the reader tests of both builds.
// Needs nothing of a platform's own, so the Windows tests include it too.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/Exceptions.h"
#include "link/PageReader.h"

namespace quarntest {

using Lines = std::vector<std::string>;

constexpr std::size_t kLineBound = 100000; // no page in the tests has more lines

inline Lines ReadAll(CPageReader& reader)
{
    Lines lines;
    CString line;
    while (lines.size() < kLineBound && reader.ReadLine(line))
        lines.push_back(line.Str());
    return lines;
}

inline Lines ReadPage(const std::string& url)
{
    CPageReader reader;
    reader.Open(CString(url));
    return ReadAll(reader);
}

// The code of the internet error that action raises, 0 when it raises none.
inline DWORD InternetErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CInternetException& e) {
        EXPECT_EQ(e.m_dwContext, 0u);
        return e.m_dwError;
    }
    return 0;
}

} // namespace quarntest
