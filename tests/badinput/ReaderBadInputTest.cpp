// Page URLs nobody should type, given to the page reader as the window hands them over.
// Each ends in a clear failure or in the page's lines; nothing hangs or crashes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BadInputWorld.h"
#include "FileHolder.h"
#include "PageFetch.h"
#include "ScopedEnv.h"

namespace quarntest {
namespace {

// These are WinINet's own error numbers (ERROR_INTERNET_INVALID_URL and so on), compared with what
// the fetch reports.
constexpr DWORD kInvalidUrl = 12005;
constexpr DWORD kUnrecognisedScheme = 12006;
constexpr DWORD kCannotConnect = 12029;

// How one URL should end. kind decides which other member counts: nCode for the two error kinds,
// strLink for Link, neither for NoLink. The factories below keep the pairs consistent.
struct Expect {
    enum class Kind { InternetError, FileError, Link, NoLink } kind;
    long nCode = 0;          // internet error code or file error cause
    std::string strLink;     // the reference with Link

    static Expect Internet(DWORD dwCode) { return {Kind::InternetError, static_cast<long>(dwCode), {}}; }
    // The causes in the rows follow CFileException's numbering: 2 is file not found, 3 a bad path,
    // 5 access denied.
    static Expect File(int nCause) { return {Kind::FileError, nCause, {}}; }
    static Expect LinkTo(std::string reference) { return {Kind::Link, 0, std::move(reference)}; }
    static Expect NoLinkFound() { return {Kind::NoLink, 0, {}}; }
};

struct UrlCase {
    const char* name;
    std::string url; // with the world's placeholders
    Expect expect;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in UrlCase's namespace. Only
// the name is printed, not the URL with its control bytes.
void PrintTo(const UrlCase& c, std::ostream* os)
{
    *os << c.name;
}

// One world serves the whole suite, so a case must leave its files and server as it found them.
// The ScopedEnv members belong to the fixture object, which GoogleTest builds anew for each case
// before the test body runs.
class BadPageUrl : public testing::TestWithParam<UrlCase> {
protected:
    static void SetUpTestSuite() { s_pWorld = std::make_unique<BadInputWorld>(); }
    static void TearDownTestSuite() { s_pWorld.reset(); }
    static std::unique_ptr<BadInputWorld> s_pWorld;

    ScopedEnv m_connect{"QUARN_CONNECT_TIMEOUT_MS", "5000"};
    ScopedEnv m_stall{"QUARN_STALL_TIMEOUT_MS", "5000"};
};

std::unique_ptr<BadInputWorld> BadPageUrl::s_pWorld;

// Expands the placeholders at run time, since the rows are made before the world has a port or a
// directory. Both error kinds must fail at open and carry a message; the other two must raise
// nothing and differ in what MediaLinkOf finds.
TEST_P(BadPageUrl, EndsInAClearResult)
{
    const UrlCase& c = GetParam();
    const FetchOutcome outcome = FetchPage(s_pWorld->Expand(c.url));
    switch (c.expect.kind) {
    case Expect::Kind::InternetError:
        EXPECT_EQ(outcome.internetError, static_cast<DWORD>(c.expect.nCode)) << outcome;
        EXPECT_EQ(outcome.failed, FetchOutcome::Failed::AtOpen) << outcome;
        EXPECT_FALSE(outcome.strMessage.empty()) << "an error box without text";
        break;
    case Expect::Kind::FileError:
        EXPECT_EQ(outcome.fileCause, static_cast<int>(c.expect.nCode)) << outcome;
        EXPECT_EQ(outcome.failed, FetchOutcome::Failed::AtOpen) << outcome;
        EXPECT_FALSE(outcome.strMessage.empty()) << "an error box without text";
        break;
    case Expect::Kind::Link:
        EXPECT_FALSE(outcome.Raised()) << outcome;
        EXPECT_EQ(MediaLinkOf(outcome.lines), "http://media.example/djmusic/" + c.expect.strLink + ".mp4") << outcome;
        break;
    case Expect::Kind::NoLink:
        EXPECT_FALSE(outcome.Raised()) << outcome;
        EXPECT_EQ(MediaLinkOf(outcome.lines), std::nullopt) << outcome;
        break;
    }
}

using namespace std::string_literals;

// A hex escape swallows the hex digits that follow it, so \x01 stands before a 'g' or '{', which
// ends it. LongHttpUrl has 65,496 q's after the 11 bytes of /page.html?, which leaves 29 bytes for
// the base URL within 64 KiB. \xD6\xD0 and \xE4\xB8\xAD are the same character in GBK and UTF-8,
// with a separate file for each spelling. In a file URL %00 ends the path, so page.html is read,
// while ?x=1#top is not stripped and no file is found.
INSTANTIATE_TEST_SUITE_P(
    BadInput, BadPageUrl,
    testing::Values(
        UrlCase{"Empty", "", Expect::Internet(kInvalidUrl)},
        UrlCase{"BlanksOnly", "   ", Expect::Internet(kUnrecognisedScheme)},
        UrlCase{"TabsAndLineBreaksOnly", "\t\r\n", Expect::Internet(kUnrecognisedScheme)},
        UrlCase{"LeadingBlank", " {http}/page.html", Expect::Internet(kUnrecognisedScheme)},
        // The blank is sent, escaped, as part of the path: that page does not exist.
        UrlCase{"TrailingBlank", "{http}/page.html ", Expect::NoLinkFound()},
        UrlCase{"LongTextWithoutScheme", Repeat('a', 64 * 1024), Expect::Internet(kUnrecognisedScheme)},
        UrlCase{"LongHttpUrl", "{http}/page.html?" + Repeat('q', 64 * 1024 - 40), Expect::LinkTo("abc")},
        UrlCase{"LongFilePath", "file://{dir}/" + Repeat('d', 64 * 1024), Expect::File(3)},
        UrlCase{"ControlCharacterFirst", "\x01{http}/page.html", Expect::Internet(kUnrecognisedScheme)},
        UrlCase{"ControlCharacterInPath", "{http}/pa\x01ge.html", Expect::Internet(kInvalidUrl)},
        UrlCase{"DeleteInPath", "{http}/pa\x7Fge.html", Expect::Internet(kInvalidUrl)},
        UrlCase{"HeaderInjection", "{http}/page.html\r\nX-Injected: yes", Expect::Internet(kInvalidUrl)},
        UrlCase{"GbkPathOverHttp", "{http}/\xD6\xD0.html", Expect::LinkTo("gbk")},
        UrlCase{"Utf8PathOverHttp", "{http}/\xE4\xB8\xAD.html", Expect::LinkTo("utf8")},
        UrlCase{"GbkFileName", "file://{dir}/\xD6\xD0.html", Expect::LinkTo("gbk")},
        UrlCase{"GbkFileNameEscaped", "file://{dir}/%D6%D0.html", Expect::LinkTo("gbk")},
        UrlCase{"Utf8FileName", "file://{dir}/\xE4\xB8\xAD.html", Expect::LinkTo("utf8")},
        UrlCase{"Utf8FileNameEscaped", "file://{dir}/%E4%B8%AD.html", Expect::LinkTo("utf8")},
        UrlCase{"JavaScript", "javascript:alert('file: x, y')", Expect::Internet(kUnrecognisedScheme)},
        UrlCase{"DataUrlWithAMarker", "data:text/html,x file: 'abc', y", Expect::Internet(kUnrecognisedScheme)},
        UrlCase{"Gopher", "gopher://127.0.0.1:{closed}/", Expect::Internet(kUnrecognisedScheme)},
        UrlCase{"Mailto", "mailto:someone@example.com", Expect::Internet(kUnrecognisedScheme)},
        UrlCase{"MadeUpScheme", "quarn://page", Expect::Internet(kUnrecognisedScheme)},
        UrlCase{"FtpNobodyListens", "ftp://127.0.0.1:{closed}/page.html", Expect::Internet(kCannotConnect)},
        UrlCase{"HttpNobodyListens", "http://127.0.0.1:{closed}/page.html", Expect::Internet(kCannotConnect)},
        UrlCase{"FileOnAnotherHost", "file://elsewhere{dir}/page.html", Expect::Internet(kUnrecognisedScheme)},
        UrlCase{"FileNamingADirectory", "file://{dir}/folder", Expect::File(5)},
        UrlCase{"FileNamingAFifo", "file://{dir}/fifo", Expect::File(5)},
        UrlCase{"FileNamingDevZero", "file:///dev/zero", Expect::File(5)},
        UrlCase{"FileMissing", "file://{dir}/missing.html", Expect::File(2)},
        UrlCase{"FileWithEscapedNul", "file://{dir}/page.html%00.txt", Expect::LinkTo("abc")},
        UrlCase{"FileWithQueryAndFragment", "file://{dir}/page.html?x=1#top", Expect::File(2)}),
    [](const testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

// A world of its own keeps other cases' requests out of the record. The three URLs try CRLF, a
// bare LF and a complete forged request head. Only what the server received is judged, so a URL
// refused before sending passes too.
TEST(BadPageUrlExtra, HeaderInjectionNeverReachesTheServer)
{
    BadInputWorld world;
    FetchPage(world.Expand("{http}/page.html\r\nX-Injected: yes"));
    FetchPage(world.Expand("{http}/page.html\nX-Injected: yes"));
    FetchPage(world.Expand("{http}/page.html HTTP/1.1\r\nX-Injected: yes\r\n\r\n"));
    for (const RequestRecord& record : world.Server().Requests())
        EXPECT_TRUE(record.Header("X-Injected").empty()) << record.target;
}

TEST(BadPageUrlExtra, EscapedNulEndsThePathInTheMessageToo)
{
    BadInputWorld world;
    const FetchOutcome outcome = FetchPage(world.Expand("file://{dir}/page%00.html"));
    // Asserted first, because the text below is the one for a missing file. The path is cut at
    // %00, so .html must not appear in the message.
    ASSERT_EQ(outcome.fileCause, 2) << outcome;
    EXPECT_EQ(outcome.strMessage, "没有找到 " + world.Dir().string() + "/page。");
}

TEST(FileHeldByAnotherProcess, AnExclusiveLockRefusesTheOpen)
{
    BadInputWorld world;
    const std::string path = (world.Dir() / "locked.html").string();
    {
        // The inner scope matters: FileHolder's destructor waits for the child to exit, which
        // frees the lock, so the second fetch cannot race with it.
        const FileHolder holder(path, true);
        const FetchOutcome outcome = FetchPage(world.Expand("file://{dir}/locked.html"));
        EXPECT_EQ(outcome.fileCause, 11) << outcome; // sharing violation
        EXPECT_FALSE(outcome.strMessage.empty());
    }
    // Once the other process lets go the file reads again.
    EXPECT_EQ(MediaLinkOf(FetchPage(world.Expand("file://{dir}/locked.html")).lines),
              "http://media.example/djmusic/locked.mp4");
}

// A plain open in one process does not hinder an open in another on Linux. With bLock false the
// child takes no flock, and the page is read while it is held.
TEST(FileHeldByAnotherProcess, AnOpenWithoutLockCannotBeRefusedOnLinux)
{
    BadInputWorld world;
    const FileHolder holder((world.Dir() / "locked.html").string(), false);
    const FetchOutcome outcome = FetchPage(world.Expand("file://{dir}/locked.html"));
    EXPECT_FALSE(outcome.Raised()) << outcome;
    EXPECT_EQ(MediaLinkOf(outcome.lines), "http://media.example/djmusic/locked.mp4");
}

} // namespace
} // namespace quarntest
