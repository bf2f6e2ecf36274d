// The text --json writes for a link's bytes.
#include <gtest/gtest.h>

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
    EXPECT_EQ(JsonText(CString("\x81\x9d\x80")), "\xc2\x81\xc2\x9d\xe2\x82\xac");
    AfxSetCodePageInForce(65001);
    EXPECT_EQ(JsonText(CString("a\xc3(")), "a\xef\xbf\xbd(");
}

} // namespace
