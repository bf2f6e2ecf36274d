// Turns a page URL into the page's lines, one per call.
#pragma once

#include <memory>

#include "framework/Internet.h"

class CPageReader {
public:
    // Opens the internet session; raises CInternetException when the platform refuses.
    CPageReader();
    // The same, for a run that asks more of its requests (the command line's options).
    explicit CPageReader(const CNetOptions& options);
    CPageReader(const CPageReader&) = delete;
    CPageReader& operator=(const CPageReader&) = delete;
    ~CPageReader();

    // Opens the page URL exactly as typed; raises CInternetException or CFileException.
    void Open(const CString& pageUrl);
    // The next line without its line end; FALSE (line empty) at the end of the data.
    BOOL ReadLine(CString& line);
    // Closes the page stream, then the session; a second call does nothing.
    void Close();

private:
    CInternetSession m_session;
    std::unique_ptr<CStdioFile> m_pStream;
    bool m_bEnded = false;
};
