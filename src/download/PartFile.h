// A download in progress on disk: its bytes in NAME.part, and beside them
// NAME.part.validator, the record of which URL and which version of the file they are
// (see PartRecord.h). The bytes only ever grow from the file's first byte, so whatever
// stops a download leaves a part that the next attempt can continue. The final name is
// given only to a complete file, and only once its bytes are on the disk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PartNames.h"
#include "PartRecord.h"
#include "framework/CString.h"
#include "framework/OutputFile.h"

class CPartFile {
public:
    // strPath: the file's final name.
    explicit CPartFile(const CString& strPath);

    const CString& PartPath() const noexcept { return m_strPartPath; }
    const CString& RecordPath() const noexcept { return m_strRecordPath; }

    // Finds what an earlier attempt left: the part's size and its record (an empty one
    // when there is none or it is damaged). Nothing is created until bytes come.
    void Open();
    std::uint64_t Size() const noexcept { return m_nSize; }
    // The file's bytes the part holds: its size, or what a ranged record lists.
    std::uint64_t BytesThere() const noexcept { return m_record.bRanged ? m_record.finished.Count() : m_nSize; }
    const CPartRecord& Record() const noexcept { return m_record; }

    // Empties the part and keeps record as what the bytes that follow belong to. Where
    // an earlier attempt left bytes or a record, the emptied part and the new record are
    // on the disk before any of those bytes, so that no crash can pair old bytes with a
    // new record or new bytes with an old one; where it left neither, nothing can be
    // paired and nothing waits for the disk.
    void StartOver(const CPartRecord& record);
    // Raises CFileException with Size() still the part's size on disk.
    void Append(const void* pData, std::size_t nCount);
    // Puts the bytes on the disk, gives them the final name (replacing a file there only
    // with bReplace), durably, and removes the record.
    void Complete(bool bReplace);
    // Lets go of the part; it and its record stay for the next attempt.
    void Close() noexcept { m_file.Close(); }

private:
    // Opens the part for writing, created when missing.
    void EnsureOpen();
    // bFlush: on the disk before this returns.
    void WriteRecord(const CPartRecord& record, bool bFlush);

    CString m_strPath;
    CString m_strPartPath;
    CString m_strRecordPath;
    COutputFile m_file;
    std::uint64_t m_nSize = 0;
    CPartRecord m_record;
};
