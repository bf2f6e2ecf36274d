#include "PartFile.h"

#include <string>

#include "framework/Exceptions.h"
#include "framework/FileSystem.h"
#include "framework/RawFile.h"

namespace {

// Records are a few lines; anything larger is not one of ours.
constexpr std::size_t kMaxRecordBytes = 128 * 1024;

CPartRecord ReadRecord(const CString& strPath)
{
    try {
        if (AfxGetPathKind(strPath) != PathKind::File)
            return {};
        CRawFile file;
        file.Open(strPath);
        std::string text(kMaxRecordBytes + 1, '\0');
        size_t nRead = 0;
        while (nRead < text.size()) {
            const size_t n = file.Read(text.data() + nRead, text.size() - nRead);
            if (n == 0)
                break;
            nRead += n;
        }
        text.resize(nRead);
        return ParsePartRecord(text).value_or(CPartRecord());
    } catch (const CFileException&) {
        return {}; // unreadable is as good as missing: the download starts again
    }
}

} // namespace

CPartFile::CPartFile(const CString& strPath)
    : m_strPath(strPath), m_strPartPath(strPath + CString(kPartSuffix)),
      m_strRecordPath(strPath + CString(kRecordSuffix))
{
}

void CPartFile::Open()
{
    std::uint64_t nSize = 0;
    m_nSize = AfxGetPathKind(m_strPartPath, &nSize) == PathKind::File ? nSize : 0;
    m_record = ReadRecord(m_strRecordPath);
}

void CPartFile::EnsureOpen()
{
    if (m_file.IsOpen())
        return;
    m_file.Open(m_strPartPath);
    m_nSize = m_file.GetLength();
}

void CPartFile::StartOver(const CPartRecord& record)
{
    EnsureOpen();
    if (m_nSize != 0) {
        m_file.Truncate();
        m_file.FlushToDisk();
        m_nSize = 0;
    }
    if (!(record == m_record))
        WriteRecord(record, m_record.HasValidator()); // only a record with a validator is continued
}

void CPartFile::WriteRecord(const CPartRecord& record, bool bFlush)
{
    const std::string text = FormatPartRecord(record);
    COutputFile file;
    file.Open(m_strRecordPath);
    file.Truncate();
    file.Write(text.data(), text.size());
    if (bFlush)
        file.FlushToDisk();
    file.Close();
    m_record = record;
}

void CPartFile::Append(const void* pData, std::size_t nCount)
{
    EnsureOpen();
    try {
        m_file.Write(pData, nCount);
    } catch (const CFileException&) {
        // Some of the bytes may have gone in (a disk that filled up midway).
        try {
            m_nSize = m_file.GetLength();
        } catch (const CFileException&) {
        }
        throw;
    }
    m_nSize += nCount;
}

void CPartFile::Complete(bool bReplace)
{
    EnsureOpen(); // a part an earlier run completed is flushed all the same
    m_file.FlushToDisk();
    m_file.Close();
    AfxRenameFile(m_strPartPath, m_strPath, bReplace, true);
    AfxRemoveFile(m_strRecordPath);
    AfxRemoveFile(m_strPath + CString(kRecordUpdateSuffix)); // a ranged part's, cut short
}
