// The part file of a download fetched over several connections: the file's full length
// on disk from the start, bytes written at their offsets by any connection, and a
// record (ranged, see PartRecord.h) that lists only ranges already on the disk, brought
// up to date as the download goes so that a crash at any moment loses at most what was
// under way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PartRecord.h"
#include "framework/CString.h"
#include "framework/PositionalFile.h"

class CRangedPartFile {
public:
    // strPath: the file's final name.
    explicit CRangedPartFile(const CString& strPath);

    // Continues the part on disk, whose ranged record is record.
    void Continue(const CPartRecord& record);
    // Empties the part and sizes it for record's file (nothing finished yet); where an
    // earlier record was, the new one is on the disk before any of the bytes that follow.
    void StartOver(const CPartRecord& record);

    // Any thread, ranges that do not overlap.
    void WriteAt(std::uint64_t nOffset, const void* pData, std::size_t nCount);

    // Puts the finished ranges not recorded yet on the disk, then records them. The
    // record itself is not waited for: the one before it is as true, only shorter.
    void Record(const CByteRanges& finished);
    const CPartRecord& Recorded() const noexcept { return m_record; }

    // Puts the bytes on the disk, gives them the final name (replacing a file there only
    // with bReplace), durably, and removes the record.
    void Complete(bool bReplace);

private:
    // bDurable: on the disk, under the record's name, before this returns.
    void WriteRecord(const CPartRecord& record, bool bDurable);

    CString m_strPath;
    CString m_strPartPath;
    CString m_strRecordPath;
    CString m_strNextRecordPath;
    CPositionalFile m_file;
    CPartRecord m_record;
};
