// The user's cookies.txt: what is read, what is refused with its line number, and which
// cookies go with a request.
#include <gtest/gtest.h>

#include <string>

#include "framework/CookieJar.h"

namespace {

// Reads cookie files in the Netscape format and checks the cookies stored, the error for a damaged
// line and the Cookie header for a request. CCookieJar::Parse either returns a whole jar or throws
// with the line number; HeaderFor then picks cookies by scheme, host, path and time. The time is
// this fixed value, so expiry does not depend on the clock.
constexpr std::int64_t kNow = 1'800'000'000;

// Puts the exception's own line number before its message, so one comparison checks both. Text
// that parses gives "parsed", which matches none of the expected errors.
std::string LineOfError(std::string_view text)
{
    try {
        CCookieJar::Parse(text);
    } catch (const CCookieFileException& e) {
        char szMessage[256];
        e.GetErrorMessage(szMessage, sizeof szMessage);
        return std::to_string(e.m_nLine) + " " + szMessage;
    }
    return "parsed";
}

TEST(CookieJar, ReadsTheLinesBrowsersAndToolsWrite)
{
    // Comments and blank lines are skipped, but "#HttpOnly_" opens a real cookie and sets its
    // flag. The leading dot is removed from the domain and its letters become lower case. An empty
    // last field is a valid empty value.
    const CCookieJar jar = CCookieJar::Parse("# Netscape HTTP Cookie File\r\n"
                                             "\r\n"
                                             ".Example.test\tTRUE\t/\tFALSE\t0\tsid\tabc\r\n"
                                             "#HttpOnly_www.example.test\tFALSE\t/a\tTRUE\t1900000000\tt\t\r\n"
                                             "host.test\tFALSE\t/\tFALSE\t1900000000\tempty\n"
                                             "   \n");
    ASSERT_EQ(jar.Cookies().size(), 3u);
    const CCookie& first = jar.Cookies()[0];
    EXPECT_EQ(first.strDomain, "example.test");
    EXPECT_FALSE(first.bHostOnly);
    EXPECT_EQ(first.nExpires, 0);
    EXPECT_EQ(first.strValue, "abc");
    const CCookie& second = jar.Cookies()[1];
    EXPECT_TRUE(second.bHttpOnly);
    EXPECT_TRUE(second.bHostOnly);
    EXPECT_TRUE(second.bSecure);
    EXPECT_EQ(second.strPath, "/a");
    EXPECT_EQ(second.strValue, "");
    EXPECT_EQ(jar.Cookies()[2].strName, "empty");
}

TEST(CookieJar, RefusesADamagedLineByItsNumber)
{
    // The second line of the first row is the damaged one, so the number counts lines of the file.
    // A domain of just "." has nothing left once the dot is removed.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"a.test\tTRUE\t/\tFALSE\t0\tn\tv\nno tabs at all\n", "2 第 2 行：应有以制表符分隔的 7 个字段。"},
        {"a.test\tYES\t/\tFALSE\t0\tn\tv\n", "1 第 1 行：标志字段应为 TRUE 或 FALSE。"},
        {"a.test\tTRUE\t/\tFALSE\tsoon\tn\tv\n", "1 第 1 行：过期时间应为非负整数。"},
        {"a.test\tTRUE\t/\tFALSE\t-1\tn\tv\n", "1 第 1 行：过期时间应为非负整数。"},
        {"a.test\tTRUE\tpath\tFALSE\t0\tn\tv\n", "1 第 1 行：路径应以 / 开头。"},
        {".\tTRUE\t/\tFALSE\t0\tn\tv\n", "1 第 1 行：域名无效。"},
        {"a.test\tTRUE\t/\tFALSE\t0\t\tv\n", "1 第 1 行：Cookie 名称为空。"},
        {"a.test\tTRUE\t/\tFALSE\t0\tn\tv\textra\n", "1 第 1 行：应有以制表符分隔的 7 个字段。"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LineOfError(c.text), c.error) << c.text;
}

TEST(CookieJar, SendsACookieOnlyWhereItsRulesAllow)
{
    // An expiry of 0 means no expiry time. "old" ended at 1700000000, before kNow, and is left
    // out, while "fresh" lasts until 1900000000.
    const CCookieJar jar = CCookieJar::Parse("example.test\tTRUE\t/\tFALSE\t0\tdomain\t1\n"
                                             "www.example.test\tFALSE\t/\tFALSE\t0\thost\t2\n"
                                             "example.test\tTRUE\t/media\tFALSE\t0\tpath\t3\n"
                                             "example.test\tTRUE\t/\tTRUE\t0\tsecure\t4\n"
                                             "example.test\tTRUE\t/\tFALSE\t1700000000\told\t5\n"
                                             "example.test\tTRUE\t/\tFALSE\t1900000000\tfresh\t6\n"
                                             "127.0.0.1\tTRUE\t/\tFALSE\t0\tip\t7\n");
    // The cookie with the longer path comes first although it stands third in the file; the others
    // keep the file's order. A path matches at whole segments, so /media covers /media/x.mp4 but
    // not /mediafile, and an empty request path counts as "/". A subdomain matches only after a
    // dot, which rules out badexample.test, and an IP address has to match exactly even when its
    // flag is TRUE.
    const struct {
        bool bSecure;
        const char* host;
        const char* path;
        const char* header;
    } cases[] = {
        {false, "example.test", "/", "domain=1; fresh=6"},
        {false, "www.example.test", "/page", "domain=1; host=2; fresh=6"},
        {false, "WWW.Example.TEST", "/page", "domain=1; host=2; fresh=6"},
        {false, "a.www.example.test", "/", "domain=1; fresh=6"},
        {false, "badexample.test", "/", ""},
        {false, "example.test", "/media/x.mp4", "path=3; domain=1; fresh=6"},
        {false, "example.test", "/media", "path=3; domain=1; fresh=6"},
        {false, "example.test", "/mediafile", "domain=1; fresh=6"},
        {true, "example.test", "/", "domain=1; secure=4; fresh=6"},
        {false, "example.test", "", "domain=1; fresh=6"},
        {false, "127.0.0.1", "/", "ip=7"},
        {false, "1.127.0.0.1", "/", ""},
        {false, "other.test", "/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jar.HeaderFor(c.bSecure, c.host, c.path, kNow), c.header) << c.host << c.path;
}

} // namespace
