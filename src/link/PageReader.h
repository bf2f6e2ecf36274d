// Turns a page URL into the page's lines, one per call.
#pragma once

#include <memory>

#include "framework/Internet.h"

class CPageReader {
public:
    // Opens the internet session, with the options for its requests; raises
    // CInternetException when the platform refuses.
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
    // The status of the opened page's final answer; 0 for one that has none (a file).
    DWORD GetStatus() const noexcept { return m_dwStatus; }
    // The proxy the page came through as "host:port"; empty when none.
    const CString& GetProxy() const noexcept { return m_strProxy; }
    // From now on Close first reads a short rest of the page, so that the connection
    // can serve the next page of a run; otherwise the rest is left unread.
    void FinishShortRestOnClose() noexcept { m_bFinishShortRest = true; }
    // Closes the page stream, then the session; a second call does nothing.
    void Close();

private:
    CInternetSession m_session;
    std::unique_ptr<CStdioFile> m_pStream;
    bool m_bEnded = false;
    bool m_bFinishShortRest = false;
    DWORD m_dwStatus = 0;
    CString m_strProxy;
};
