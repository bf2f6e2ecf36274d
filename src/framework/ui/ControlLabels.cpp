/*
 * Pairs each non-empty static text with the nearest edit box on its right in the same row, and
 * turns label text into a plain name. Labels without such a box get no pair, and two labels may
 * share one.
 */
#include "ControlLabels.h"

#include "framework/AsciiText.h"

namespace {

bool IsClass(const AFX_DLGITEM& item, const char* pszClass)
{
    return item.lpszClass != nullptr && EqualsNoCase(item.lpszClass, pszClass);
}

} // namespace

std::vector<AFX_CONTROL_LABEL> AfxFindControlLabels(const AFX_DLGTEMPLATE& dlgTemplate)
{
    std::vector<AFX_CONTROL_LABEL> labels;
    for (int iLabel = 0; iLabel < dlgTemplate.nItems; ++iLabel) {
        const AFX_DLGITEM& label = dlgTemplate.pItems[iLabel];
        if (!IsClass(label, "Static") || label.lpszText == nullptr || *label.lpszText == '\0')
            continue;
        // Twice the centre, so that odd heights stay exact.
        const int nMiddle2 = 2 * label.y + label.cy;
        int iBest = -1;
        for (int i = 0; i < dlgTemplate.nItems; ++i) {
            const AFX_DLGITEM& box = dlgTemplate.pItems[i];
            // The label's centre must lie within the box's height, edges included. A label at y
            // 10, height 9 gives 29; a box at y 8, height 14 spans 16 to 44, so they match.
            if (!IsClass(box, "Edit") || box.x < label.x + label.cx || nMiddle2 < 2 * box.y ||
                nMiddle2 > 2 * (box.y + box.cy))
                continue;
            // The leftmost box wins; on a tie the earlier item stays.
            if (iBest < 0 || box.x < dlgTemplate.pItems[iBest].x)
                iBest = i;
        }
        if (iBest >= 0)
            labels.push_back({iLabel, iBest});
    }
    return labels;
}

std::string AfxNameFromLabel(std::string_view utf8Label)
{
    constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";
    // Repeats until a pass cuts nothing, since removing a full-width colon may uncover more spaces
    // or colons.
    for (bool bCut = true; bCut;) {
        bCut = false;
        while (!utf8Label.empty() && (utf8Label.back() == ' ' || utf8Label.back() == ':')) {
            utf8Label.remove_suffix(1);
            bCut = true;
        }
        if (utf8Label.ends_with(kFullWidthColon)) {
            utf8Label.remove_suffix(kFullWidthColon.size());
            bCut = true;
        }
    }
    return std::string(utf8Label);
}
