// Text-mode file streams in the manner of the C runtime, without relying on any
// runtime's text mode: CR LF reads as LF, a lone CR stays, 0x1A ends the file.
#pragma once

#include <memory>

#include "CString.h"
#include "RawFile.h"
#include "Types.h"

class CStdioFile {
public:
    CStdioFile() = default;
    // Opens an existing local file read-only, unshared, in text mode; raises CFileException.
    explicit CStdioFile(const CString& strPath);
    CStdioFile(const CStdioFile&) = delete;
    CStdioFile& operator=(const CStdioFile&) = delete;
    virtual ~CStdioFile();

    // The next line without its LF (pieces of 128 bytes, cut at a NUL byte); FALSE when
    // the line is empty, which includes the end of the file.
    virtual BOOL ReadString(CString& rString);
    // fgets in text mode: up to nMax - 1 bytes, through LF; nullptr at the end of the file.
    LPSTR ReadString(LPSTR lpsz, UINT nMax);
    virtual void Close();

private:
    int GetTextByte(); // next byte after text-mode translation, or -1 at the end
    int PeekRawByte();
    int GetRawByte();
    // Position of the next byte ch at or after m_nPos, or m_nValid; rnNext caches it so
    // that each occurrence is searched for once, not once per line.
    size_t NextRawByte(size_t& rnNext, unsigned char ch);
    size_t FindRawByte(unsigned char ch) const;

    CRawFile m_file;
    std::unique_ptr<unsigned char[]> m_pBuffer;
    size_t m_nValid = 0;
    size_t m_nPos = 0;
    size_t m_nNextNul = 0;
    size_t m_nNextEofByte = 0;
    bool m_bEof = false;
};
