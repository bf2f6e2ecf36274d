// Which label names which edit box, and the name it gives: what a screen reader is told
// on either platform, for templates whose labels stand before, after or beside boxes.
#include <gtest/gtest.h>

#include <vector>

#include "framework/ui/ControlLabels.h"

namespace {

AFX_DLGTEMPLATE Template(const std::vector<AFX_DLGITEM>& items)
{
    return AFX_DLGTEMPLATE{1, 0, 0, 200, 60, 0, 0, "", 9, "", items.data(), static_cast<int>(items.size())};
}

struct LabelCase {
    const char* name;
    std::vector<AFX_DLGITEM> items;
    std::vector<std::pair<int, int>> pairs; // (label, box) in template order
};

class ControlLabels : public testing::TestWithParam<LabelCase> {};

TEST_P(ControlLabels, PairsEachLabelWithTheBoxOnItsRow)
{
    std::vector<std::pair<int, int>> found;
    for (const AFX_CONTROL_LABEL& pair : AfxFindControlLabels(Template(GetParam().items)))
        found.emplace_back(pair.iLabel, pair.iControl);
    EXPECT_EQ(found, GetParam().pairs);
}

const AFX_DLGITEM kBox1 = {1000, "Edit", "", 51, 8, 159, 14, 0};
const AFX_DLGITEM kLabel1 = {-1, "Static", "Page:", 14, 11, 34, 8, 0};
const AFX_DLGITEM kBox2 = {1001, "Edit", "", 51, 27, 159, 14, 0};
const AFX_DLGITEM kLabel2 = {-1, "Static", "Media:", 15, 30, 34, 8, 0};
const AFX_DLGITEM kButton = {1002, "Button", "Read", 211, 17, 50, 14, 0};

INSTANTIATE_TEST_SUITE_P(
    Templates, ControlLabels,
    testing::Values(
        LabelCase{"LabelsAfterTheirBoxes", {kBox1, kLabel1, kBox2, kLabel2, kButton}, {{1, 0}, {3, 2}}},
        LabelCase{"LabelsBeforeTheirBoxes", {kLabel1, kBox1, kLabel2, kBox2}, {{0, 1}, {2, 3}}},
        LabelCase{"ClassNamesInAnyCase", {{1000, "EDIT", "", 51, 8, 159, 14, 0}, {-1, "static", "A", 14, 11, 34, 8, 0}},
                  {{1, 0}}},
        // A label right of a box, one on another row and an empty one name nothing.
        LabelCase{"NoBoxToTheRightOnTheRow",
                  {kBox1, {-1, "Static", "After", 215, 11, 30, 8, 0}, {-1, "Static", "Below", 14, 45, 34, 8, 0},
                   {-1, "Static", "", 14, 11, 34, 8, 0}},
                  {}},
        LabelCase{"TheNearestOfTwoBoxesOnTheRow",
                  {{1000, "Edit", "", 120, 8, 60, 14, 0}, {1001, "Edit", "", 51, 8, 60, 14, 0}, kLabel1},
                  {{2, 1}}}),
    [](const testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

TEST(ControlLabelName, DropsTheColonThatMarksALabel)
{
    const struct {
        const char* label;
        const char* name;
    } cases[] = {
        {"网页URL：", "网页URL"},   {"Page URL:", "Page URL"}, {"Page URL : ", "Page URL"},
        {"Time: 12:00", "Time: 12:00"}, {"Plain", "Plain"},          {"：", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AfxNameFromLabel(c.label), c.name) << c.label;
}

} // namespace
