// What is kept beside a part file: which URL its bytes came from, the validator that
// names their version (a strong ETag or Last-Modified) and the whole file's length.
// A part without a validator is never resumed: nothing could tell that the server's
// file is still the one its bytes came from. A part fetched over one connection grows
// from its first byte and its size says what is there; one fetched over several
// (bRanged) has the file's full length on disk and the record lists the ranges written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ByteRanges.h"
#include "HttpSource.h"
#include "framework/CString.h"

struct CPartRecord {
    CString strUrl;
    CString strETag;         // strong entity tag as the server sent it, quotes included
    CString strLastModified; // as the server sent it
    std::optional<std::uint64_t> nLength;
    bool bRanged = false;  // the bytes are at their offsets; only those in finished are there
    CByteRanges finished{}; // with bRanged: the ranges written

    bool HasValidator() const { return !strETag.IsEmpty() || !strLastModified.IsEmpty(); }
    // The value for If-Range: the entity tag when there is one.
    const CString& Validator() const { return strETag.IsEmpty() ? strLastModified : strETag; }
    bool operator==(const CPartRecord&) const = default;
};

// The record for the body of a full response (200) or of a range from byte 0. Its
// validators are left out when they came within a second of the file's last change
// (the answer's Date less than a second after its Last-Modified): they are weak.
CPartRecord RecordFromResponse(const CString& strUrl, const CResponseHead& head, std::optional<std::uint64_t> nLength);

// Text form, one "key value" line each, closed by "end" so that a record cut short by a
// crash reads as damaged. A ranged record has a first line of its own, so that an older
// program takes it for damaged rather than for a part that grows from its start.
std::string FormatPartRecord(const CPartRecord& record);
// nullopt when the text is damaged or of another format.
std::optional<CPartRecord> ParsePartRecord(std::string_view text);
