#include "StdioFile.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kRawBufferSize = 64 * 1024;
constexpr UINT kFilePieceSize = 128;
constexpr int kEndOfFileByte = 0x1A;
} // namespace

CStdioFile::CStdioFile(const CString& strPath)
{
    m_file.Open(strPath);
}

CStdioFile::~CStdioFile() = default;

void CStdioFile::Close()
{
    m_file.Close();
    m_pBuffer.reset();
    m_nValid = m_nPos = 0;
}

int CStdioFile::PeekRawByte()
{
    if (m_nPos == m_nValid) {
        if (m_bEof || !m_file.IsOpen())
            return -1;
        if (!m_pBuffer)
            m_pBuffer = std::make_unique<unsigned char[]>(kRawBufferSize);
        m_nValid = m_file.Read(m_pBuffer.get(), kRawBufferSize);
        m_nPos = 0;
        m_nNextNul = FindRawByte(0);
        m_nNextEofByte = FindRawByte(kEndOfFileByte);
        if (m_nValid == 0) {
            m_bEof = true;
            return -1;
        }
    }
    return m_pBuffer[m_nPos];
}

size_t CStdioFile::FindRawByte(unsigned char ch) const
{
    const void* p = std::memchr(m_pBuffer.get() + m_nPos, ch, m_nValid - m_nPos);
    return p ? static_cast<size_t>(static_cast<const unsigned char*>(p) - m_pBuffer.get()) : m_nValid;
}

size_t CStdioFile::NextRawByte(size_t& rnNext, unsigned char ch)
{
    if (rnNext < m_nPos)
        rnNext = FindRawByte(ch);
    return rnNext;
}

int CStdioFile::GetRawByte()
{
    const int b = PeekRawByte();
    if (b >= 0)
        ++m_nPos;
    return b;
}

int CStdioFile::GetTextByte()
{
    int b = GetRawByte();
    if (b == kEndOfFileByte) {
        m_bEof = true;
        m_nPos = m_nValid;
        return -1;
    }
    if (b == '\r' && PeekRawByte() == '\n')
        b = GetRawByte();
    return b;
}

LPSTR CStdioFile::ReadString(LPSTR lpsz, UINT nMax)
{
    UINT n = 0;
    while (n + 1 < nMax) {
        const int b = GetTextByte();
        if (b < 0)
            break;
        lpsz[n++] = static_cast<char>(b);
        if (b == '\n')
            break;
    }
    if (nMax > 0)
        lpsz[n] = '\0';
    return n == 0 ? nullptr : lpsz;
}

// Takes the bytes up to the next LF, NUL or 0x1A in one go; only those bytes, and a CR
// at the end of the buffer (whose LF may come with the next read), go through the
// text-mode translation one at a time. Pieces matter only where a NUL cuts the line.
BOOL CStdioFile::ReadString(CString& rString)
{
    rString.Empty();
    size_t nText = 0; // text bytes this call consumed
    for (;;) {
        if (PeekRawByte() < 0)
            break;
        const char* const pBuffer = reinterpret_cast<const char*>(m_pBuffer.get());
        const void* pLf = std::memchr(pBuffer + m_nPos, '\n', m_nValid - m_nPos);
        size_t nStop = pLf ? static_cast<size_t>(static_cast<const char*>(pLf) - pBuffer) : m_nValid;
        nStop = std::min({nStop, NextRawByte(m_nNextNul, 0), NextRawByte(m_nNextEofByte, kEndOfFileByte)});
        // Only a CR right before an LF is translated; one at the buffer's end may be.
        if (nStop > m_nPos && pBuffer[nStop - 1] == '\r' && (pBuffer + nStop == pLf || nStop == m_nValid))
            --nStop;
        rString.Append(pBuffer + m_nPos, static_cast<int>(nStop - m_nPos));
        nText += nStop - m_nPos;
        m_nPos = nStop;

        const int b = GetTextByte();
        if (b < 0 || b == '\n')
            return !rString.IsEmpty() || b == '\n';
        if (b == 0) {
            // The NUL cuts the line; the rest of its piece is consumed and lost.
            for (size_t nLeft = kFilePieceSize - 1 - nText % kFilePieceSize; nLeft > 0; --nLeft) {
                const int c = GetTextByte();
                if (c < 0 || c == '\n')
                    break;
            }
            return !rString.IsEmpty();
        }
        rString += static_cast<char>(b);
        ++nText;
    }
    return !rString.IsEmpty();
}
