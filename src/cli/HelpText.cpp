/*
 * Lays the help out in two columns, terms on the left and wrapped descriptions on the right. One
 * term column is computed over all sections, so that their descriptions line up. Where a term is
 * too long or the terminal too narrow, the description moves below its term.
 */
#include "HelpText.h"

#include <algorithm>

#include "TextWrap.h"
#include "framework/Language.h"

namespace {

constexpr int kIndent = 2;
constexpr int kGap = 2;
// A wider term does not push the column out for all the others; it gets a line to itself.
constexpr int kWidestTerm = 32;
// Below this many columns for the descriptions, they go under their terms instead.
constexpr int kNarrowestDescription = 28;
constexpr int kUnderTermIndent = 6;

void AppendWrapped(std::string& out, const std::string& text, int nIndent, int nColumns)
{
    // At least one column is passed on, even when the indent uses up the whole width.
    for (const std::string& line : WrapText(text, std::max(nColumns - nIndent, 1)))
        out += std::string(static_cast<size_t>(nIndent), ' ') + line + '\n';
}

void AppendSection(std::string& out, const CHelpSection& section, int nTermColumn, int nColumns)
{
    out += '\n' + section.strHeading + '\n';
    // With a term column of 24, a usable width of 79 leaves 55 columns and both stand side by
    // side; a width of 49 leaves 25, below 28, so every description goes under its term.
    const bool bBeside = nColumns - nTermColumn >= kNarrowestDescription;
    for (const CHelpEntry& entry : section.entries) {
        const std::string strTerm = std::string(kIndent, ' ') + entry.strTerm;
        const int nTerm = TextColumns(strTerm);
        if (!bBeside || nTerm + kGap > nTermColumn) {
            out += strTerm + '\n';
            AppendWrapped(out, entry.strDescription, bBeside ? nTermColumn : kUnderTermIndent, nColumns);
            continue;
        }
        const std::vector<std::string> lines = WrapText(entry.strDescription, nColumns - nTermColumn);
        // The test above leaves at least kGap columns between the term and nTermColumn, so the
        // padding cannot be negative.
        out += strTerm + std::string(static_cast<size_t>(nTermColumn - nTerm), ' ') + lines.front() + '\n';
        for (size_t i = 1; i < lines.size(); ++i)
            out += std::string(static_cast<size_t>(nTermColumn), ' ') + lines[i] + '\n';
    }
}

} // namespace

std::string FormatHelp(const CHelpText& help, int nColumns)
{
    // One column stays free so that no line fills the terminal; the floor of 20 keeps the widths
    // below usable.
    nColumns = std::max(nColumns - 1, 20);
    int nWidestTerm = 0;
    for (const CHelpSection& section : help.sections) {
        for (const CHelpEntry& entry : section.entries) {
            const int nTerm = TextColumns(entry.strTerm);
            if (nTerm <= kWidestTerm)
                nWidestTerm = std::max(nWidestTerm, nTerm);
        }
    }
    const int nTermColumn = kIndent + nWidestTerm + kGap;

    // Its English ends in a space, which the Chinese colon needs not.
    const std::string strUsage(AfxTranslate("用法："));
    // Counted in columns, not bytes, because the translated heading may hold wide characters.
    const int nUsage = TextColumns(strUsage);
    std::string out;
    for (size_t i = 0; i < help.usage.size(); ++i) {
        const std::string strLead = i == 0 ? strUsage : std::string(static_cast<size_t>(nUsage), ' ');
        const std::vector<std::string> lines = WrapText(help.usage[i], std::max(nColumns - nUsage, 1));
        for (size_t k = 0; k < lines.size(); ++k)
            out += (k == 0 ? strLead : std::string(static_cast<size_t>(nUsage + 2), ' ')) + lines[k] + '\n';
    }
    out += '\n';
    AppendWrapped(out, help.strSummary, 0, nColumns);
    for (const CHelpSection& section : help.sections)
        AppendSection(out, section, nTermColumn, nColumns);
    for (const std::string& paragraph : help.closing) {
        out += '\n';
        AppendWrapped(out, paragraph, 0, nColumns);
    }
    return out;
}
