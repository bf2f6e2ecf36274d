// The help's line breaking, and the option suggested for a typing slip.
#include <gtest/gtest.h>

#include "CommandLineSyntax.h"
#include "TextWrap.h"

namespace {

using Lines = std::vector<std::string>;

TEST(TextWrap, BreaksAtSpacesAndBetweenChineseCharacters)
{
    struct Case {
        std::string text;
        int nColumns;
        Lines expected;
    };
    const Case cases[] = {
        {"one two three", 7, {"one two", "three"}},
        {"one two three", 80, {"one two three"}},
        {"  spaced   out  ", 80, {"spaced out"}},
        // A word wider than the line stands alone, never cut.
        {"a --limit-rate b", 5, {"a", "--limit-rate", "b"}},
        {"下载文件夹", 6, {"下载文", "件夹"}},
        // No line starts with a closing mark or ends with an opening one.
        {"文件，夹", 4, {"文", "件，", "夹"}},
        {"文（件）", 4, {"文", "（件）"}},
        // An ASCII word inside Chinese text stays whole.
        {"需要 --download 的", 12, {"需要", "--download", "的"}},
        {"", 10, {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WrapText(c.text, c.nColumns), c.expected) << c.text << " at " << c.nColumns;
    EXPECT_EQ(TextColumns("ab中文"), 6);
}

TEST(NearestOption, SuggestsOnlyForASlip)
{
    const std::vector<COptionSyntax> options = {{"-h", ""}, {"--help", ""}, {"--json", ""}, {"--jobs", "N"},
                                                {"--download", ""}, {"--progress", "MODE"}, {"--force", ""}};
    const std::pair<std::string, std::string> cases[] = {
        {"--dowload", "--download"}, {"--downlaod", "--download"}, {"--josn", "--json"}, {"--jbos", "--jobs"},
        {"--prog", "--progress"},    {"--do", "--download"},       {"--j", ""},          {"-x", ""},
        {"--colour", ""},            {"--jsno", "--json"},         {"--hepl", "--help"},
    };
    for (const auto& [unknown, expected] : cases)
        EXPECT_EQ(NearestOption(options, unknown), expected) << unknown;
}

} // namespace
