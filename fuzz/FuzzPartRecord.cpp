// The record beside a part file is read from disk, where a crash or another program may
// have left anything. Checked on any bytes:
//  - reading never crashes;
//  - a record it accepts writes back to text that reads as the same record, and that
//    text reads back unchanged once more (one form per record);
//  - a ranged record has its length, and its ranges are sorted, apart (not even
//    touching), not empty and inside that length.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "download/PartRecord.h"

namespace {

[[noreturn]] void Mismatch(const char* what)
{
    std::fprintf(stderr, "MISMATCH %s\n", what);
    std::abort();
}

void CheckRanges(const CPartRecord& record)
{
    if (!record.bRanged) {
        if (!record.finished.Empty())
            Mismatch("ranges in a record of one connection");
        return;
    }
    if (!record.nLength)
        Mismatch("ranged record without a length");
    const auto& ranges = record.finished.Ranges();
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].nBegin >= ranges[i].nEnd)
            Mismatch("empty or reversed range");
        if (ranges[i].nEnd > *record.nLength)
            Mismatch("range past the length");
        if (i > 0 && ranges[i - 1].nEnd >= ranges[i].nBegin)
            Mismatch("ranges out of order, overlapping or touching");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<CPartRecord> record = ParsePartRecord(text);
    if (!record)
        return 0;
    CheckRanges(*record);
    const std::string written = FormatPartRecord(*record);
    const std::optional<CPartRecord> again = ParsePartRecord(written);
    if (!again)
        Mismatch("written record does not read back");
    if (!(*again == *record))
        Mismatch("written record reads back as another record");
    if (FormatPartRecord(*again) != written)
        Mismatch("record written twice differs");
    return 0;
}
