// The internet-stream line rule: the lines that CInternetFile::ReadString yields must be
// exactly the lines of the model, whatever sizes the body arrives in, and a read failure
// must leave only whole lines of the model behind it.
//
// Input: byte 0: bit 7 set makes the source fail instead of reporting the end of the data;
// bits 0-2 give the number k of chunk-size bytes that follow (0: every read is served in
// full). The rest is the body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LineModel.h"
#include "framework/Exceptions.h"
#include "framework/Internet.h"

namespace {

constexpr DWORD kFailure = 12030; // connection aborted

// Serves a body in the sizes the schedule says, then ends or fails.
class CScheduledBody : public CInternetFile {
public:
    CScheduledBody(std::string body, std::vector<UINT> schedule, bool bFailAtEnd)
        : CInternetFile(nullptr), m_body(std::move(body)), m_schedule(std::move(schedule)), m_bFailAtEnd(bFailAtEnd)
    {
    }

    UINT Read(void* pBuffer, UINT nCount) override
    {
        if (nCount != kBufferSize) {
            std::fprintf(stderr, "MISMATCH read request for %u bytes\n", nCount);
            std::abort();
        }
        if (m_nPos == m_body.size()) {
            if (m_bFailAtEnd)
                AfxThrowInternetException(kFailure);
            return 0;
        }
        UINT n = m_schedule.empty() ? nCount : m_schedule[m_iNext++ % m_schedule.size()];
        n = std::min<UINT>({n, nCount, static_cast<UINT>(m_body.size() - m_nPos)});
        std::memcpy(pBuffer, m_body.data() + m_nPos, n);
        m_nPos += n;
        return n;
    }

private:
    std::string m_body;
    std::vector<UINT> m_schedule;
    bool m_bFailAtEnd;
    size_t m_nPos = 0;
    size_t m_iNext = 0;
};

UINT ChunkSize(uint8_t b)
{
    // Small sizes catch piece and CR handling at every offset; large ones the refills.
    return b < 0xC0 ? b + 1u : (b - 0xBFu) * 128u;
}

[[noreturn]] void Mismatch(const char* what, size_t iLine)
{
    std::fprintf(stderr, "MISMATCH %s at line %zu\n", what, iLine);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool bFailAtEnd = (data[0] & 0x80) != 0;
    const size_t k = std::min<size_t>(data[0] & 0x07, size - 1);
    std::vector<UINT> schedule;
    for (size_t i = 0; i < k; ++i)
        schedule.push_back(ChunkSize(data[1 + i]));
    const std::string body(reinterpret_cast<const char*>(data) + 1 + k, size - 1 - k);

    std::string withoutCr;
    std::copy_if(body.begin(), body.end(), std::back_inserter(withoutCr), [](char c) { return c != '\r'; });
    const std::vector<std::string> want = fuzzmodel::ModelLines(withoutCr, CInternetFile::kPieceSize, false);

    CScheduledBody file(body, schedule, bFailAtEnd);
    std::vector<std::string> got;
    bool bFailed = false;
    try {
        CString line;
        while (file.ReadString(line)) {
            if (line.View().find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
                Mismatch("CR, LF or NUL inside a line", got.size());
            got.push_back(line.Str());
            if (got.size() > want.size())
                Mismatch("more lines than the model", got.size());
        }
        if (!line.IsEmpty())
            Mismatch("line not empty at the end", got.size());
        // Once ended, it stays ended.
        if (!bFailAtEnd && file.ReadString(line))
            Mismatch("a line after the end", got.size());
    } catch (const CInternetException& e) {
        if (!bFailAtEnd || e.m_dwError != kFailure)
            Mismatch("unexpected failure", got.size());
        bFailed = true;
    }
    if (bFailed) {
        // Reading on after a failure must not hand out bytes a second time.
        try {
            CString line;
            if (file.ReadString(line))
                Mismatch("a line after a failure", got.size());
        } catch (const CInternetException&) {
        }
    }

    if (bFailAtEnd && !bFailed)
        Mismatch("a failing source ended normally", got.size());
    // A failure may cost the line under construction, never a delivered one.
    const size_t nCompare = bFailed ? got.size() : want.size();
    if (!bFailed && got.size() != want.size())
        Mismatch("line count", got.size());
    for (size_t i = 0; i < nCompare; ++i) {
        if (got[i] != want[i])
            Mismatch("line bytes", i);
    }
    // A failure raised only after the body's last byte was consumed: every complete line
    // except possibly the last one is delivered before it.
    if (bFailed && got.size() + 1 < want.size())
        Mismatch("lines lost before the failure", got.size());
    return 0;
}
