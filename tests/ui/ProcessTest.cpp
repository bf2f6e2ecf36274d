// The built GetQuarnMusicFile as a process, under its own name and under others,
// driven through the window by the test input plugin: the names it goes by, what the
// window shows and the exit code after each way of closing it.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "TempFiles.h"
#include "link/MediaHost.h"

namespace {

// What one run of the program left behind. The initial values stand for a run that did not finish,
// so a test that asserts bNormalExit first stops there.
struct ProgramRun {
    int nExitCode = -1;
    bool bNormalExit = false;
    // The driver's output, one entry per line, split at its tabs. The first field is the kind of
    // line, such as title, media or box.
    std::vector<QStringList> lines;

    // Returns the lines of one kind in the order they were written. The kind stays in field 0, so
    // the values start at 1.
    std::vector<QStringList> Lines(const QString& kind) const
    {
        std::vector<QStringList> out;
        for (const QStringList& line : lines) {
            if (!line.isEmpty() && line[0] == kind)
                out.push_back(line);
        }
        return out;
    }
};

// extraEnv: variables to set; an empty value removes the variable.
ProgramRun RunProgram(const std::filesystem::path& exe, const QStringList& steps, const std::filesystem::path& outFile,
                      const std::vector<std::pair<QString, QString>>& extraEnv = {})
{
    // Three layers, each overriding the one before: the inherited environment, the caller's
    // changes, then the driver's settings, which extraEnv therefore cannot replace.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : extraEnv) {
        if (value.isEmpty())
            env.remove(name);
        else
            env.insert(name, value);
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(QUARN_DRIVER_PLUGIN_DIR));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("quarnuidriver"));
    // The steps travel as one string, so a step must not contain the separator '|' itself.
    env.insert(QStringLiteral("QUARN_DRIVER_STEPS"), steps.join(QLatin1Char('|')));
    env.insert(QStringLiteral("QUARN_DRIVER_OUT"), QString::fromStdString(outFile.string()));
    // Both spellings are set because programs differ in which they read. A proxy in the inherited
    // environment would otherwise receive the requests meant for the loopback servers.
    env.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost"));
    env.insert(QStringLiteral("NO_PROXY"), QStringLiteral("127.0.0.1,localhost"));

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QString::fromStdString(exe.string()), {});
    ProgramRun run;
    // Also false when the program could not be started. The second wait lets a killed process end
    // before the QProcess is destroyed, and the untouched defaults are returned.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    // The exit code means something only after a normal exit, so callers check bNormalExit first.
    run.bNormalExit = process.exitStatus() == QProcess::NormalExit;
    run.nExitCode = process.exitCode();
    QFile out(QString::fromStdString(outFile.string()));
    // When the driver wrote no file the list stays empty, and the callers' checks on the number of
    // lines fail.
    if (out.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QByteArray& line : out.readAll().split('\n')) {
            // The newline at the end of the file yields an empty last piece, which is skipped.
            // "focus\tpage\n" gives the single entry {"focus", "page"}.
            if (!line.isEmpty())
                run.lines.push_back(QString::fromUtf8(line).split(QLatin1Char('\t')));
        }
    }
    return run;
}

// The base URL of a loopback server that has gone: connecting there is refused.
std::string ClosedServerBase()
{
    // The URL is built while the server still holds its port; the server is destroyed as the
    // function returns.
    quarntest::LoopbackServer gone;
    return gone.Url("");
}

// One file name to run the program under and the name it must then show in its boxes and send as
// its User-Agent.
struct NameCase {
    const char* name;
    const char* fileName; // the executable's file name for this run
    const char* appName;  // the application name it must go by
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgramNamedAs : public testing::TestWithParam<NameCase> {};

TEST_P(ProgramNamedAs, GoesByItsFileName)
{
    const NameCase& c = GetParam();
    quarntest::TempDir dir;
    const std::filesystem::path exe = dir.Path() / c.fileName;
    // The name can only vary on a copy. It lies in the temporary directory and goes away with it.
    std::filesystem::copy_file(QUARN_PROGRAM_PATH, exe);
    // Gives the owner the right to execute the file, whatever permissions the copy came with.
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);

    quarntest::LoopbackServer server;
    server.SetPage("/track", quarntest::Response::Text("<html>\nplay({file: 'nm01', a: 1});\n</html>\n"));
    const std::string closedBase = ClosedServerBase();

    // One session with two reads: the first finds the page, the second is refused and raises an
    // error box. F1 then raises the help box, and Escape ends the program.
    const ProgramRun run = RunProgram(exe,
                               {QStringLiteral("url=") + QString::fromStdString(server.Url("/track")),
                                QStringLiteral("click"),
                                QStringLiteral("url=") + QString::fromStdString(closedBase + "/track"),
                                QStringLiteral("click"), QStringLiteral("f1"), QStringLiteral("escape")},
                               dir.Path() / "driver.out");

    ASSERT_TRUE(run.bNormalExit);
    EXPECT_EQ(run.nExitCode, 0);
    ASSERT_EQ(run.Lines(QStringLiteral("title")).size(), 1u);
    // value(1) gives an empty string when the field is missing, so a short line fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(run.Lines(QStringLiteral("title"))[0].value(1).toStdString(), "获取Quarn音乐文件：By Orvik Peldra");
    ASSERT_EQ(run.Lines(QStringLiteral("focus")).size(), 1u);
    EXPECT_EQ(run.Lines(QStringLiteral("focus"))[0].value(1), QStringLiteral("page"));

    const std::string link = "http://" QUARN_MEDIA_HOST "/djmusic/nm01.mp4";
    const auto media = run.Lines(QStringLiteral("media"));
    // One line for each of the two clicks.
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(media[0].value(1).toStdString(), link);
    EXPECT_EQ(media[1].value(1).toStdString(), link); // the failed read left it

    const auto boxes = run.Lines(QStringLiteral("box"));
    // The order follows the steps: the failed read first, the help box second.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].value(1).toStdString(), c.appName);
    EXPECT_EQ(boxes[0].value(2), QStringLiteral("critical"));
    // Only the presence of a text is required here, not its wording.
    EXPECT_FALSE(boxes[0].value(3).isEmpty());
    EXPECT_EQ(boxes[1].value(1).toStdString(), c.appName);
    EXPECT_EQ(boxes[1].value(3).toStdString(), "启动帮助失败。");

    const auto requests = server.Requests();
    // The second click went to the closed port, so this server must have seen the first one alone.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("User-Agent"), c.appName);
}

// The last case shows that only the extension is dropped: "Fetch Tool.bin" goes by "Fetch Tool",
// with its space kept.
INSTANTIATE_TEST_SUITE_P(Table, ProgramNamedAs,
                         testing::Values(NameCase{"AsDelivered", "GetQuarnMusicFile", "GetQuarnMusicFile"},
                                         NameCase{"Renamed", "RenamedFetcher", "RenamedFetcher"},
                                         NameCase{"RenamedWithExtension", "Fetch Tool.bin", "Fetch Tool"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A way to close the window, given as the one driver step that does it.
struct CloseCase {
    const char* name;
    const char* step;
};

void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgramClosedBy : public testing::TestWithParam<CloseCase> {};

TEST_P(ProgramClosedBy, ExitsWithZero)
{
    quarntest::TempDir dir;
    // The name does not matter here, so the program runs from where it was built; the directory
    // holds only the driver's output.
    const ProgramRun run = RunProgram(QUARN_PROGRAM_PATH, {QString::fromLatin1(GetParam().step)}, dir.Path() / "driver.out");
    ASSERT_TRUE(run.bNormalExit);
    EXPECT_EQ(run.nExitCode, 0);
    // A title line shows that the window did open, so an exit with 0 before that does not pass.
    EXPECT_EQ(run.Lines(QStringLiteral("title")).size(), 1u);
}

// Enter needs no step to set the focus, since the window opens with it in the page URL box.
INSTANTIATE_TEST_SUITE_P(Table, ProgramClosedBy,
                         testing::Values(CloseCase{"Escape", "escape"}, CloseCase{"EnterInPageUrl", "enter"},
                                         CloseCase{"CloseButton", "close"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A locale to run under and the text its OK button must then carry.
struct LanguageCase {
    const char* name;
    const char* locale;
    const char* okText;
};

void PrintTo(const LanguageCase& c, std::ostream* os)
{
    *os << c.name;
}

class ErrorBoxUnderLocale : public testing::TestWithParam<LanguageCase> {};

// The error box's own button comes from Qt, in the language of the user's locale.
TEST_P(ErrorBoxUnderLocale, NamesItsButtonInTheUsersLanguage)
{
    const LanguageCase& c = GetParam();
    quarntest::TempDir dir;
    // A refused connection is the simplest way to bring up an error box without depending on any
    // server's answer.
    const std::string closedBase = ClosedServerBase();
    const QString locale = QString::fromLatin1(c.locale);
    // The empty values remove LC_MESSAGES and LANGUAGE. LANGUAGE in particular may take precedence
    // over the locale when a translation is chosen, so a value inherited from the developer's
    // session could decide the button's text.
    const ProgramRun run = RunProgram(QUARN_PROGRAM_PATH,
                               {QStringLiteral("url=") + QString::fromStdString(closedBase + "/track"),
                                QStringLiteral("click"), QStringLiteral("escape")},
                               dir.Path() / "driver.out",
                               {{QStringLiteral("LC_ALL"), locale}, {QStringLiteral("LANG"), locale},
                                {QStringLiteral("LC_MESSAGES"), QString()}, {QStringLiteral("LANGUAGE"), QString()}});

    ASSERT_TRUE(run.bNormalExit);
    EXPECT_EQ(run.nExitCode, 0);
    const auto boxes = run.Lines(QStringLiteral("box"));
    ASSERT_EQ(boxes.size(), 1u);
    // Field 4 of a box line holds the button's text.
    EXPECT_EQ(boxes[0].value(4).toStdString(), c.okText);
}

INSTANTIATE_TEST_SUITE_P(Table, ErrorBoxUnderLocale,
                         testing::Values(LanguageCase{"SimplifiedChinese", "zh_CN.UTF-8", "确定"},
                                         LanguageCase{"English", "en_US.UTF-8", "OK"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// The tests bring their own main because QProcess needs an application object. A QCoreApplication
// is enough, as the window belongs to the child process. GoogleTest goes first to take its own
// flags out of argv.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
