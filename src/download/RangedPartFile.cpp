#include "RangedPartFile.h"

#include <algorithm>
#include <string>

#include "PartNames.h"
#include "framework/FileSystem.h"
#include "framework/OutputFile.h"

CRangedPartFile::CRangedPartFile(const CString& strPath)
    : m_strPath(strPath), m_strPartPath(strPath + CString(kPartSuffix)),
      m_strRecordPath(strPath + CString(kRecordSuffix)), m_strNextRecordPath(strPath + CString(kRecordUpdateSuffix))
{
}

void CRangedPartFile::Continue(const CPartRecord& record)
{
    m_file.Open(m_strPartPath);
    m_record = record;
    const std::uint64_t nLength = record.nLength.value_or(0);
    const std::uint64_t nOnDisk = m_file.GetLength();
    if (nOnDisk == nLength)
        return;
    // A part cut short by something else than us: what it lost is fetched again.
    if (nOnDisk < nLength) {
        CByteRanges kept;
        for (const ByteRange& range : record.finished.Ranges())
            kept.Add({range.nBegin, std::min(range.nEnd, nOnDisk)});
        CPartRecord trimmed = record;
        trimmed.finished = kept;
        WriteRecord(trimmed);
    }
    m_file.SetLength(nLength);
}

void CRangedPartFile::StartOver(const CPartRecord& record)
{
    m_file.Open(m_strPartPath);
    m_file.SetLength(0);
    m_file.FlushToDisk();
    WriteRecord(record, true);
    m_file.SetLength(record.nLength.value_or(0));
}

void CRangedPartFile::WriteAt(std::uint64_t nOffset, const void* pData, std::size_t nCount)
{
    m_file.WriteAt(nOffset, pData, nCount);
}

void CRangedPartFile::StartWriteBack(std::uint64_t nOffset, std::uint64_t nCount) noexcept
{
    m_file.StartWriteBack(nOffset, nCount);
}

void CRangedPartFile::Record(const CByteRanges& finished)
{
    if (finished == m_record.finished)
        return;
    // Only what was not recorded yet needs the disk's word.
    for (const ByteRange& range : finished.Ranges()) {
        for (const ByteRange& gap : m_record.finished.Gaps(range.nEnd)) {
            if (gap.nEnd <= range.nBegin)
                continue;
            const std::uint64_t nBegin = std::max(gap.nBegin, range.nBegin);
            m_file.FlushRangeToDisk(nBegin, gap.nEnd - nBegin);
        }
    }
    CPartRecord record = m_record;
    record.finished = finished;
    WriteRecord(record);
}

void CRangedPartFile::WriteRecord(const CPartRecord& record, bool bFlush)
{
    const std::string text = FormatPartRecord(record);
    COutputFile file;
    file.Open(m_strNextRecordPath);
    file.Truncate();
    file.Write(text.data(), text.size());
    if (bFlush)
        file.FlushToDisk();
    file.Close();
    AfxRenameFile(m_strNextRecordPath, m_strRecordPath, true);
    m_record = record;
}

void CRangedPartFile::Complete(bool bReplace)
{
    m_file.FlushToDisk();
    m_file.Close();
    AfxRenameFile(m_strPartPath, m_strPath, bReplace);
    AfxRemoveFile(m_strRecordPath);
    AfxRemoveFile(m_strNextRecordPath); // left by a run stopped while it wrote one
}
