#include "RangedPartFile.h"

#include <algorithm>
#include <optional>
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
        // Before the part grows: the record it had could outlive a crash and list the
        // zeros that fill it.
        WriteRecord(trimmed, true);
    }
    m_file.SetLength(nLength);
}

void CRangedPartFile::StartOver(const CPartRecord& record)
{
    m_file.Open(m_strPartPath);
    // Only a record can make bytes count: an earlier one must not outlive a crash
    // beside the new version's bytes, so the new one is on the disk before them; with
    // none, a lost record is only a download that starts again.
    const bool bEarlierRecord = AfxGetPathKind(m_strRecordPath) != PathKind::Missing;
    m_file.SetLength(0);
    WriteRecord(record, bEarlierRecord);
    m_file.SetLength(record.nLength.value_or(0));
}

void CRangedPartFile::WriteAt(std::uint64_t nOffset, const void* pData, std::size_t nCount)
{
    m_file.WriteAt(nOffset, pData, nCount);
}

void CRangedPartFile::Record(const CByteRanges& finished)
{
    if (finished == m_record.finished)
        return;
    // Only what was not recorded yet needs the disk's word: one flush from its first
    // byte to its last, whatever lies between (bytes under way are written back sooner,
    // which costs nothing later).
    std::optional<ByteRange> span;
    for (const ByteRange& range : finished.Ranges()) {
        for (const ByteRange& gap : m_record.finished.Gaps(range.nEnd)) {
            if (gap.nEnd <= range.nBegin)
                continue;
            const ByteRange fresh{std::max(gap.nBegin, range.nBegin), std::min(gap.nEnd, range.nEnd)};
            span = span ? ByteRange{std::min(span->nBegin, fresh.nBegin), std::max(span->nEnd, fresh.nEnd)} : fresh;
        }
    }
    if (span)
        m_file.FlushRangeToDisk(span->nBegin, span->Size());
    CPartRecord record = m_record;
    record.finished = finished;
    WriteRecord(record, false);
}

void CRangedPartFile::WriteRecord(const CPartRecord& record, bool bDurable)
{
    const std::string text = FormatPartRecord(record);
    COutputFile file;
    file.Open(m_strNextRecordPath);
    file.Truncate();
    file.Write(text.data(), text.size());
    if (bDurable)
        file.FlushToDisk();
    file.Close();
    AfxRenameFile(m_strNextRecordPath, m_strRecordPath, true, bDurable);
    m_record = record;
}

void CRangedPartFile::Complete(bool bReplace)
{
    m_file.FlushToDisk();
    m_file.Close();
    AfxRenameFile(m_strPartPath, m_strPath, bReplace, true);
    AfxRemoveFile(m_strRecordPath);
    AfxRemoveFile(m_strNextRecordPath); // left by a run stopped while it wrote one
}
