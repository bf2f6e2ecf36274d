// The same bad input given to quarn-resolve, on its command line and on standard input.
// Every run ends by itself with an exit status that says what happened and a message
// naming the URL; with --json every result is a line of valid JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "BadInputWorld.h"
#include "FileHolder.h"
#include "Subprocess.h"

namespace quarntest {
namespace {

// The statuses the runs must exit with. A failure outranks a link found: GoodAfterBad prints one
// and still expects 2.
constexpr int kFound = 0;
constexpr int kNotFound = 1;
constexpr int kFailed = 2;

struct CliCase {
    const char* name;
    std::vector<std::string> args; // URLs and options, with the world's placeholders
    std::string input;             // standard input, with placeholders
    int nExit;
    std::string strOut;            // the whole standard output
    std::string strErrPart;        // a part of standard error (UTF-8 locale)
};

void PrintTo(const CliCase& c, std::ostream* os)
{
    *os << c.name;
}

// Runs quarn-resolve once on a row's arguments. --json has to go in before them, because a "--"
// among them ends the options and would turn it into a URL. Rows without arguments give their URLs
// on standard input instead.
ProcessResult Resolve(const BadInputWorld& world, const std::vector<std::string>& args, const std::string& input,
                      bool bJson)
{
    std::vector<std::string> argv = {QUARN_RESOLVE_EXE, "--media-host", "media.example"};
    if (bJson)
        argv.emplace_back("--json");
    for (const std::string& arg : args)
        argv.push_back(world.Expand(arg));
    ProcessOptions options;
    options.strInput = world.Expand(input);
    // A fixed UTF-8 locale keeps the Chinese messages comparable, and the proxy exceptions, in
    // both spellings, keep loopback requests from going to a proxy set on the machine.
    options.env = {{"LC_ALL", "C.UTF-8"},
                   {"QUARN_CONNECT_TIMEOUT_MS", "5000"},
                   {"QUARN_STALL_TIMEOUT_MS", "5000"},
                   {"no_proxy", "127.0.0.1,localhost,::1"},
                   {"NO_PROXY", "127.0.0.1,localhost,::1"}};
    // Well above the two 5-second limits, so reaching it points to a hang and not to a slow case.
    options.guard = std::chrono::seconds(60);
    return RunProcess(argv, options);
}

// Tells two bad ends apart: a run stopped by the guard hung, while one ended by another signal
// crashed. The exit status means something only if neither happened.
void ExpectEndedOnItsOwn(const ProcessResult& result)
{
    EXPECT_FALSE(result.bKilledByGuard) << "quarn-resolve did not finish";
    EXPECT_TRUE(result.bExited) << "ended by signal " << result.nSignal << "\n" << result.strErr;
}

// GoogleTest sets the suite up once for both TEST_P bodies, so each row runs twice against the
// same world: once plain, once with --json.
class ResolveBadInput : public testing::TestWithParam<CliCase> {
protected:
    static void SetUpTestSuite() { s_pWorld = std::make_unique<BadInputWorld>(); }
    static void TearDownTestSuite() { s_pWorld.reset(); }
    static std::unique_ptr<BadInputWorld> s_pWorld;
};

std::unique_ptr<BadInputWorld> ResolveBadInput::s_pWorld;

TEST_P(ResolveBadInput, ExitsWithAClearStatus)
{
    const CliCase& c = GetParam();
    const ProcessResult result = Resolve(*s_pWorld, c.args, c.input, false);
    ExpectEndedOnItsOwn(result);
    EXPECT_EQ(result.nExitStatus, c.nExit) << result.strErr;
    EXPECT_EQ(result.strOut, s_pWorld->Expand(c.strOut));
    EXPECT_NE(result.strErr.find(c.strErrPart), std::string::npos) << result.strErr;
}

TEST_P(ResolveBadInput, WritesValidJsonForEveryResult)
{
    const CliCase& c = GetParam();
    const ProcessResult result = Resolve(*s_pWorld, c.args, c.input, true);
    ExpectEndedOnItsOwn(result);
    EXPECT_EQ(result.nExitStatus, c.nExit) << result.strErr;
    std::istringstream lines(result.strOut);
    std::string line;
    bool bSomeFailed = false;
    while (std::getline(lines, line)) {
        // With false as the last argument, parse returns a discarded value for bad JSON instead of
        // throwing. The two asserts must come before the lookups: operator[] on a const object is
        // undefined for a missing key.
        const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(object.is_discarded()) << "not JSON: " << line;
        ASSERT_TRUE(object.contains("url") && object.contains("media_url") && object.contains("error")) << line;
        if (!object["error"].is_null()) {
            bSomeFailed = true;
            EXPECT_TRUE(object["media_url"].is_null()) << line;
            EXPECT_FALSE(object["error"]["message"].get<std::string>().empty()) << line;
        }
    }
    // Holds both ways: status 2 needs at least one line with an error, and an error needs status
    // 2. PageWithoutLink expects 1, so a page without a link must leave error null.
    EXPECT_EQ(bSomeFailed, c.nExit == kFailed) << result.strOut;
}

const std::string kLinkPrefix = "http://media.example/djmusic/";
const std::string kNoScheme = "无法识别 URL 的协议，或者 URL 缺少协议。";
const std::string kInvalidUrl = "URL 无效。";

// NulOnStandardInput passes its length because the literal holds a NUL that would end a plain
// conversion: 16 bytes up to .html, then the NUL, x and the line break make 19. Standard error
// names the URL before the message, hence the three blanks and a colon in front of the text for
// BlanksArgument.
INSTANTIATE_TEST_SUITE_P(
    BadInput, ResolveBadInput,
    testing::Values(
        CliCase{"EmptyArgument", {"--", ""}, "", kFailed, "", ": " + kInvalidUrl},
        CliCase{"BlanksArgument", {"--", "   "}, "", kFailed, "", "   : " + kNoScheme},
        CliCase{"BlankLinesOnStandardInput", {}, "\n   \n\t\r\n", kFound, "", ""},
        CliCase{"LongArgument", {"--", Repeat('a', 64 * 1024)}, "", kFailed, "", kNoScheme},
        CliCase{"LongLineOnStandardInput", {}, Repeat('a', 64 * 1024) + "\n", kFailed, "", kNoScheme},
        CliCase{"ControlCharacters", {"--", "{http}/pa\x01ge.html"}, "", kFailed, "", kInvalidUrl},
        CliCase{"EscapeSequence", {"--", "\x1B[2J{http}/page.html"}, "", kFailed, "", kNoScheme},
        CliCase{"NulOnStandardInput", {}, std::string("{http}/page.html\0x\n", 19), kFailed, "", kInvalidUrl},
        CliCase{"GbkFileName", {"--", "file://{dir}/\xD6\xD0.html"}, "", kFound, kLinkPrefix + "gbk.mp4\n", ""},
        CliCase{"GbkUnderGbkCodePage", {"--code-page", "936", "--", "file://{dir}/\xD6\xD0.html"}, "", kFound,
                kLinkPrefix + "gbk.mp4\n", ""},
        CliCase{"GbkMissingFile", {"--", "file://{dir}/\xD6\xD0\xCE\xC4.html"}, "", kFailed, "", "没有找到"},
        CliCase{"Utf8FileName", {"--", "file://{dir}/\xE4\xB8\xAD.html"}, "", kFound, kLinkPrefix + "utf8.mp4\n", ""},
        CliCase{"Utf8PathOverHttp", {"--", "{http}/\xE4\xB8\xAD.html"}, "", kFound, kLinkPrefix + "utf8.mp4\n", ""},
        CliCase{"JavaScript", {"--", "javascript:alert('file: x, y')"}, "", kFailed, "", kNoScheme},
        CliCase{"DataUrl", {"--", "data:text/html,x file: 'abc', y"}, "", kFailed, "", kNoScheme},
        CliCase{"UnsupportedScheme", {"--", "gopher://127.0.0.1:{closed}/"}, "", kFailed, "", kNoScheme},
        CliCase{"FileNamingADirectory", {"--", "file://{dir}/folder"}, "", kFailed, "", "拒绝访问"},
        CliCase{"FileNamingAFifo", {"--", "file://{dir}/fifo"}, "", kFailed, "", "拒绝访问"},
        CliCase{"FileNamingDevZero", {"--", "file:///dev/zero"}, "", kFailed, "", "拒绝访问 /dev/zero"},
        CliCase{"PageWithoutLink", {"--", "{http}/plain.html"}, "", kNotFound, "", "没有找到音乐URL"},
        CliCase{"MissingPage", {"--", "{http}/nothing-here"}, "", kFailed, "", "服务器返回了 HTTP 404 未找到。"},
        CliCase{"GoodAfterBad", {"--", "", "file://{dir}/page.html"}, "", kFailed, kLinkPrefix + "abc.mp4\n",
                kInvalidUrl}),
    [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.name); });

// holder is constructed before the run and returns only with the lock taken. Declared after world,
// it is also destroyed first, so the child has let go of the file before the directory's owner
// goes.
TEST(ResolveBadInputLocked, AFileLockedByAnotherProcessFailsWithASharingViolation)
{
    const BadInputWorld world;
    const FileHolder holder((world.Dir() / "locked.html").string(), true);
    const ProcessResult result = Resolve(world, {"--", "file://{dir}/locked.html"}, "", false);
    ExpectEndedOnItsOwn(result);
    EXPECT_EQ(result.nExitStatus, kFailed);
    EXPECT_NE(result.strErr.find("共享冲突"), std::string::npos) << result.strErr;
}

} // namespace
} // namespace quarntest
