// File names from hostile media links: always one plain name inside the output folder.
#include <gtest/gtest.h>

#include <string>

#include "CodePageScope.h"
#include "ScopedEnv.h"
#include "download/RunNames.h"
#include "download/SafeFileName.h"

namespace {

using namespace std::string_literals;
using quarntest::ScopedEnv;

// Turns media links into file names and checks that each result is a single name which fits its
// folder. Link wraps a reference into a URL, MakeSafeFileName reduces that to a name under a set
// of rules, and CRunNames then numbers names that were already claimed in the same run. How bytes
// group into characters depends on the code page in force, so each test sets it through a
// CodePageScope before it makes or claims a name.
constexpr FileNameRules kLinuxRules{false, true};
constexpr FileNameRules kWindowsRules{true, false};
// A folder whose full path leaves 60 bytes for a name: 45 for the final one, as
// NAME.part.validator must fit as well.
constexpr FileNameRules kWindowsRulesIn60{true, false, 60};

std::string Link(const std::string& reference)
{
    // The extension is added to whatever the reference is, so an empty one ends in "/.mp4" and
    // "a/.." ends in "/...mp4". Nothing but dots is left before the extension, and the fallback
    // name "track" is used.
    return "http://media.example/djmusic/" + reference + ".mp4";
}

struct NameCase {
    const char* name;
    UINT nCodePage; // in force
    FileNameRules rules;
    std::string reference;
    std::string expected;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

// Longer than the limit of 200 bytes, so that the cut shows: 196 letters and the four bytes of
// ".mp4".
const std::string k300(300, 'n');
const std::string kHan = "\xe4\xb8\xad"; // U+4E2D in UTF-8

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Cuts fall between characters. 65 three-byte characters and ".mp4" make 199 bytes, and a 66th
// would make 202; in the folder with 45 bytes to spend, 20 two-byte characters make 44. A
// backslash separates unless it is the second byte of a character, as in "\x81\\". Device names
// are matched up to the first dot, without regard to case or trailing blanks, and get a leading
// underscore. The literal "a\0b"s needs its suffix to keep the bytes after the NUL.
const NameCase kCases[] = {
    {"LastSegment", 65001, kLinuxRules, "track/2024/ab12cd", "ab12cd.mp4"},
    {"DotDotClimbsNowhere", 65001, kLinuxRules, "../../../etc/x", "x.mp4"},
    {"AbsolutePath", 65001, kLinuxRules, "/etc/passwd", "passwd.mp4"},
    {"BackslashSeparates", 65001, kLinuxRules, "a\\..\\..\\b", "b.mp4"},
    {"OnlyDotsLeaveTheFallback", 65001, kLinuxRules, "a/..", "track.mp4"},
    {"EmptyReference", 65001, kLinuxRules, "", "track.mp4"},
    {"TrailingSlash", 65001, kLinuxRules, "dir/", "track.mp4"},
    {"NoHiddenFile", 65001, kLinuxRules, ".profile", "profile.mp4"},
    {"NulByte", 65001, kLinuxRules, "a\0b"s, "a_b.mp4"},
    {"EscapeSequence", 65001, kLinuxRules, "\x1b[2Jx\x7f", "_[2Jx_.mp4"},
    {"C1ControlInUtf8", 65001, kLinuxRules, "a\xc2\x9b" "b", "a_b.mp4"},
    {"NotUtf8", 65001, kLinuxRules, "a\xff" "b", "a_b.mp4"},
    {"WindowsCharactersStayOnLinux", 65001, kLinuxRules, "a:b?c*", "a:b?c*.mp4"},
    {"DeviceNameStaysOnLinux", 65001, kLinuxRules, "CON", "CON.mp4"},
    {"LongNameCutTo200", 65001, kLinuxRules, k300, std::string(196, 'n') + ".mp4"},
    {"LongUtf8CutAtACharacter", 65001, kLinuxRules, Repeat(kHan, 100), Repeat(kHan, 65) + ".mp4"},
    {"GbkBecomesUtf8", 936, kLinuxRules, "\xd6\xd0\xce\xc4", "\xe4\xb8\xad\xe6\x96\x87.mp4"},
    {"GbkTrailByteIsNoSeparator", 936, kLinuxRules, "a/\x81\\b", "\xe4\xb9\x97" "b.mp4"},
    {"GbkThatDoesNotConvert", 936, kLinuxRules, "x\xffy", "x_y.mp4"},
    {"WindowsForbiddenCharacters", 1252, kWindowsRules, "a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h.mp4"},
    {"WindowsDevice", 1252, kWindowsRules, "CON", "_CON.mp4"},
    {"WindowsDeviceAnyCaseAndExtension", 1252, kWindowsRules, "nul.txt", "_nul.txt.mp4"},
    {"WindowsDeviceBeforeTwoExtensions", 1252, kWindowsRules, "nul.tar.gz", "_nul.tar.gz.mp4"},
    {"WindowsDeviceWithTrailingBlank", 1252, kWindowsRules, "LPT9 ", "_LPT9 .mp4"},
    {"WindowsComPorts", 1252, kWindowsRules, "com1", "_com1.mp4"},
    {"WindowsSuperscriptPort", 1252, kWindowsRules, "COM\xb9", "_COM\xb9.mp4"},
    {"WindowsNotADevice", 1252, kWindowsRules, "CONSOLE", "CONSOLE.mp4"},
    {"WindowsCom10IsNoDevice", 1252, kWindowsRules, "COM10", "COM10.mp4"},
    {"WindowsBytesAsTheyAre", 936, kWindowsRules, "\xd6\xd0\xce\xc4", "\xd6\xd0\xce\xc4.mp4"},
    {"ShiftJisTrailBackslashStays", 932, kWindowsRules, "dir/\x95\\", "\x95\\.mp4"},
    {"DanglingLeadByte", 936, kWindowsRules, "ab\x81", "ab_.mp4"},
    {"LongDoubleByteCutAtACharacter", 936, kWindowsRules, Repeat("\xd6\xd0", 150) + "x",
     Repeat("\xd6\xd0", 98) + ".mp4"},
    {"DeepFolderLeavesLessRoom", 1252, kWindowsRulesIn60, k300, std::string(41, 'n') + ".mp4"},
    {"DeepFolderCutsAtACharacter", 936, kWindowsRulesIn60, Repeat("\xd6\xd0", 30), Repeat("\xd6\xd0", 20) + ".mp4"},
};

class SafeFileName : public testing::TestWithParam<NameCase> {};

TEST_P(SafeFileName, IsOnePlainNameInTheFolder)
{
    const NameCase& c = GetParam();
    // Both scopes must be open before the name is made, since the conversion depends on them.
    const ScopedEnv locale("LC_ALL", "C.UTF-8"); // the file system's names are UTF-8
    const CodePageScope codePage(c.nCodePage);
    const CString strName = MakeSafeFileName(CString(Link(c.reference)), c.rules);
    EXPECT_EQ(strName.Str(), c.expected);
    EXPECT_LE(strName.GetLength(), kMaxFileNameBytes);
    // ".part.validator" is 15 bytes long, so a limit of 60 leaves 45 for the final name.
    EXPECT_LE(strName.GetLength() + 15, c.rules.nMaxNameBytes) << "NAME.part.validator fits";
    // Only the slash is searched for. A backslash may rightly occur as the second byte of a
    // double-byte character, as in the Shift_JIS row.
    EXPECT_EQ(strName.View().find('/'), std::string_view::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, SafeFileName, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<NameCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // each name must be unique within the table.
                             std::string name = info.param.name;
                             std::erase(name, ' ');
                             return name;
                         });

TEST(RunNames, TheSecondOfTheSameNameGetsANumber)
{
    const CodePageScope codePage(65001);
    CRunNames names(kLinuxRules);
    EXPECT_EQ(names.Claim("a.mp4"), "a.mp4");
    EXPECT_EQ(names.Claim("a.mp4"), "a (2).mp4");
    EXPECT_EQ(names.Claim("a.mp4"), "a (3).mp4");
    EXPECT_EQ(names.Claim("A.mp4"), "A.mp4"); // letter case counts on Linux
    // This name was handed out above as the second "a.mp4", so it is taken too. The number goes
    // after the whole stem, the earlier "(2)" included.
    EXPECT_EQ(names.Claim("a (2).mp4"), "a (2) (2).mp4");
}

TEST(RunNames, WindowsIgnoresLetterCase)
{
    const CodePageScope codePage(1252);
    CRunNames names(kWindowsRules);
    EXPECT_EQ(names.Claim("Track.mp4"), "Track.mp4");
    // Names that differ only in case share one count, and each keeps the case it was claimed with.
    EXPECT_EQ(names.Claim("TRACK.mp4"), "TRACK (2).mp4");
    EXPECT_EQ(names.Claim("track.mp4"), "track (3).mp4");
}

TEST(RunNames, ANumberedLongNameStillFits)
{
    const CodePageScope codePage(65001);
    CRunNames names(kLinuxRules);
    const CString strLong(std::string(196, 'n') + ".mp4");
    names.Claim(strLong);
    // The number takes its room from the stem: " (2)" is four bytes, so 196 letters become 192 and
    // the name stays at 200 bytes. In the deep folder 41 become 37, which keeps it at 45.
    EXPECT_EQ(names.Claim(strLong).Str(), std::string(192, 'n') + " (2).mp4");

    CRunNames deep(kWindowsRulesIn60);
    const CString strFits(std::string(41, 'n') + ".mp4");
    deep.Claim(strFits);
    EXPECT_EQ(deep.Claim(strFits).Str(), std::string(37, 'n') + " (2).mp4");
}

} // namespace
