/*
 * Owns the internet session and the one stream opened through it, and hands the page out line by
 * line. Open must come before ReadLine; Close, also run by the destructor, releases the stream and
 * then the session.
 */
#include "PageReader.h"

#include "framework/Module.h"

CPageReader::CPageReader() : m_session(AfxGetAppName()) {}

CPageReader::CPageReader(const CNetOptions& options) : m_session(AfxGetAppName(), options) {}

CPageReader::~CPageReader()
{
    Close();
}

void CPageReader::Open(const CString& pageUrl)
{
    // Cleared before the open, which may raise, so that a failure leaves no earlier page's status
    // or proxy behind.
    m_dwStatus = 0;
    m_strProxy.Empty();
    m_pStream = m_session.OpenURL(pageUrl);
    if (const auto* pHttp = dynamic_cast<const CHttpFile*>(m_pStream.get())) {
        if (!pHttp->QueryInfoStatusCode(m_dwStatus))
            m_dwStatus = 0;
        m_strProxy = pHttp->QueryProxy();
    }
}

BOOL CPageReader::ReadLine(CString& line)
{
    if (!m_pStream || m_bEnded) {
        line.Empty();
        return FALSE;
    }
    if (!m_pStream->ReadString(line)) {
        m_bEnded = true;
        return FALSE;
    }
    return TRUE;
}

void CPageReader::Close()
{
    // The stream always goes before the session, failures included.
    if (m_pStream) {
        // Once ReadLine has seen the end, there is no rest to finish.
        if (m_bFinishShortRest && !m_bEnded) {
            if (auto* pInternet = dynamic_cast<CInternetFile*>(m_pStream.get()))
                pInternet->FinishShortRest();
        }
        m_pStream->Close();
        m_pStream.reset();
    }
    m_session.Close();
}
