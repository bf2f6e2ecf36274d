// The cookies of a Netscape cookies.txt and the Cookie header they give a request, by
// the rules a backend that follows redirects itself applies to each hop.
#include <gtest/gtest.h>

#include <string>

#include "framework/CookieJar.h"

namespace {

constexpr std::int64_t kNow = 1'800'000'000;

const char kJar[] =
    "# Netscape HTTP Cookie File\r\n"
    "\r\n"
    "host.test\tFALSE\t/\tFALSE\t0\thost\t1\r\n"                 // host-only
    ".wide.test\tTRUE\t/\tFALSE\t0\twide\t1\n"                   // and the names under it
    "wide.test\tTRUE\t/a\tFALSE\t0\tdeeper\t1\n"                 // a flag alone widens too
    "host.test\tFALSE\t/dir\tFALSE\t0\tpath\t1\n"
    "host.test\tFALSE\t/\tTRUE\t0\tsecure\t1\n"
    "host.test\tFALSE\t/\tFALSE\t1700000000\texpired\t1\n"
    "host.test\tFALSE\t/\tFALSE\t1900000000\tlater\t1\n"
    "#HttpOnly_host.test\tFALSE\t/\tFALSE\t0\thttponly\t1\n"
    "HOST.test\tFALSE\t/\tFALSE\t0\tempty\n";                    // six fields: an empty value

struct HeaderRow {
    const char* url;
    const char* header;
};

const HeaderRow kHeaders[] = {
    {"http://host.test/", "host=1; later=1; httponly=1; empty="},
    {"https://host.test/", "host=1; secure=1; later=1; httponly=1; empty="},
    {"http://sub.host.test/", ""},                       // host-only: not the names under it
    {"http://HOST.test:8080/x?q#f", "host=1; later=1; httponly=1; empty="},
    {"http://host.test/dir", "path=1; host=1; later=1; httponly=1; empty="},
    {"http://host.test/dir/x", "path=1; host=1; later=1; httponly=1; empty="},
    {"http://host.test/directory", "host=1; later=1; httponly=1; empty="}, // a path matches at a '/'
    {"http://wide.test/a/b", "deeper=1; wide=1"},
    {"http://x.wide.test/", "wide=1"},
    {"http://notwide.test/", ""},
    {"http://user:pw@x.wide.test/", "wide=1"},
    {"ftp://host.test/", ""},
    {"http://127.0.0.1/", ""},
};

TEST(CookieJar, ChoosesTheCookiesOfARequestByTheCookieRules)
{
    std::size_t nBadLine = 99;
    const std::optional<CCookieJar> jar = CCookieJar::Parse(kJar, nBadLine);
    ASSERT_TRUE(jar.has_value()) << nBadLine;
    EXPECT_EQ(nBadLine, 0u);
    for (const HeaderRow& row : kHeaders)
        EXPECT_EQ(jar->HeaderFor(row.url, kNow), row.header) << row.url;
}

TEST(CookieJar, LoopbackCountsAsSecureAsLibcurlCountsIt)
{
    std::size_t nBadLine = 0;
    const auto jar = CCookieJar::Parse("127.0.0.1\tFALSE\t/\tTRUE\t0\ts\t1\nlocalhost\tFALSE\t/\tTRUE\t0\tl\t1\n", nBadLine);
    ASSERT_TRUE(jar.has_value());
    EXPECT_EQ(jar->HeaderFor("http://127.0.0.1:8080/", kNow), "s=1");
    EXPECT_EQ(jar->HeaderFor("http://localhost/", kNow), "l=1");
}

TEST(CookieJar, GivesItsCookiesBackAsNetscapeLines)
{
    std::size_t nBadLine = 0;
    const auto jar = CCookieJar::Parse(kJar, nBadLine);
    ASSERT_TRUE(jar.has_value());
    const std::vector<std::string> lines = jar->NetscapeLines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "host.test\tFALSE\t/\tFALSE\t0\thost\t1");
    EXPECT_EQ(lines[1], ".wide.test\tTRUE\t/\tFALSE\t0\twide\t1");
    EXPECT_EQ(lines[7], "#HttpOnly_host.test\tFALSE\t/\tFALSE\t0\thttponly\t1");
    EXPECT_EQ(lines[8], "host.test\tFALSE\t/\tFALSE\t0\tempty\t");
}

struct BadRow {
    const char* text;
    std::size_t nLine;
};

const BadRow kBadLines[] = {
    {"host.test\tFALSE\t/\tFALSE\t0\n", 1},                    // five fields
    {"# c\n\nhost.test\tNO\t/\tFALSE\t0\ta\tb\n", 3},           // a flag that is neither
    {"host.test\tFALSE\t/\tFALSE\tnever\ta\tb\n", 1},          // an expiry that is no number
    {"ok.test\tFALSE\t/\tFALSE\t0\ta\tb\n\tFALSE\t/\tFALSE\t0\ta\tb\n", 2}, // no domain
    {"host.test\tFALSE\t/\tFALSE\t0\t\tb\n", 1},               // no name
    {"host.test FALSE / FALSE 0 a b\n", 1},                    // spaces are no tabs
    {"host.test\tFALSE\t/\tFALSE\t0\ta\tb\textra\n", 1},
};

TEST(CookieJar, NamesTheFirstLineItCannotRead)
{
    for (const BadRow& row : kBadLines) {
        std::size_t nBadLine = 0;
        EXPECT_FALSE(CCookieJar::Parse(row.text, nBadLine).has_value()) << row.text;
        EXPECT_EQ(nBadLine, row.nLine) << row.text;
    }
}

} // namespace
