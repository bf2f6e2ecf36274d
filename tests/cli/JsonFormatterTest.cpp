// What --json writes: the text for a link's bytes, and a download's fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JsonFormatter.h"
#include "framework/CodePage.h"

namespace {

TEST(JsonText, UsesUtf8AsItIsAndReadsOtherBytesInTheCodePage)
{
    AfxSetCodePageInForce(936);
    EXPECT_EQ(JsonText(CString("\xe4\xb8\xad")), "\xe4\xb8\xad") << "valid UTF-8 is taken as it is";
    EXPECT_EQ(JsonText(CString("\xd6\xd0")), "\xe4\xb8\xad") << "code page 936";
    EXPECT_EQ(JsonText(CString("x\x81.mp4")), "x\xef\xbf\xbd.mp4") << "an ASCII byte after a bad lead is read afresh";
    EXPECT_EQ(JsonText(CString("a\x81\xff" "b")), "a\xef\xbf\xbd" "b") << "a non-ASCII one goes with the lead";
    AfxSetCodePageInForce(1252);
    // Code page 1252 assigns no character to 0x81 and 0x9d, which come out as U+0081 and U+009D;
    // 0x80 is the euro sign.
    EXPECT_EQ(JsonText(CString("\x81\x9d\x80")), "\xc2\x81\xc2\x9d\xe2\x82\xac");
    AfxSetCodePageInForce(65001);
    // 0xc3 opens a two-byte sequence that '(' cannot continue, so it alone becomes U+FFFD and '('
    // stays.
    EXPECT_EQ(JsonText(CString("a\xc3(")), "a\xef\xbf\xbd(");
}

// Copies each line, as a string_view need not outlive the call that passes it.
class CCapturedLines : public COutputLines {
public:
    void Out(std::string_view line) override { out.emplace_back(line); }
    void Err(std::string_view line) override { err.emplace_back(line); }
    std::vector<std::string> out, err;
};

struct ConnectionsRow {
    CDownloadReport report;
    const char* tail; // the line's end
};

// "connections" is the most the file had open at once; a file that was already there
// fetched nothing over none.
TEST(JsonFormatter, DownloadsSayHowManyConnectionsTheyUsed)
{
    // Members not named keep their defaults. The third report is not complete, so "file" must be
    // null although strPath is set below, while its 3 bytes are still told.
    const ConnectionsRow rows[] = {
        {{.bComplete = true, .nBytes = 5, .nConnections = 4},
         R"("file":"out/a.mp4","bytes":5,"resumed":false,"download_error":null,"connections":4)"},
        {{.bComplete = true, .bAlreadyThere = true, .nBytes = 5, .nConnections = 0},
         R"("file":"out/a.mp4","bytes":5,"resumed":false,"download_error":null,"connections":0)"},
        {{.nBytes = 3, .bResumed = true, .nConnections = 1},
         R"("file":null,"bytes":3,"resumed":true,"download_error":null,"connections":1)"},
    };
    for (const ConnectionsRow& row : rows) {
        CPageResult result;
        result.m_strUrl = "http://pages.example/a";
        result.m_outcome = PageOutcome::Found;
        result.m_strMediaLink = "http://media.example/a.mp4";
        // m_download holds nothing until this call, and the -> below needs a value in it.
        result.m_download.emplace();
        result.m_download->strPath = "out/a.mp4";
        result.m_download->report = row.report;
        CCapturedLines lines;
        CJsonFormatter(lines).Write(result);
        ASSERT_EQ(lines.out.size(), 1u);
        // The line is compared as text, so the order of the keys counts too: url, media_url,
        // error, then the row's tail with the download's fields.
        const std::string expected = std::string(R"({"url":"http://pages.example/a",)")
            + R"("media_url":"http://media.example/a.mp4","error":null,)" + row.tail + "}";
        EXPECT_EQ(lines.out[0], expected);
    }
}

} // namespace
