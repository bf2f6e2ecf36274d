/*
 * Walks the arguments once against a table of known options and builds a new list in which an
 * option and its non-empty value become one word. The first unknown option, missing value or
 * unwanted value ends the walk with a message in strError, leaving in args only the words before
 * it. For an unknown name, a prefix and edit-distance search finds an option to suggest. Names in
 * the table include their dashes, because they are compared with the argument as typed.
 */
#include "CommandLineSyntax.h"

#include <algorithm>

#include "framework/Language.h"

namespace {

constexpr size_t kMostEdits = 2;

// Levenshtein's distance, a swap of neighbours counting as one edit.
size_t EditDistance(std::string_view a, std::string_view b)
{
    // d[i][j] is the distance between the first i characters of a and the first j of b.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t nChange = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + nChange});
            // Makes "--fiel" one edit from "--file" instead of two.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

const COptionSyntax* Find(const std::vector<COptionSyntax>& options, std::string_view name)
{
    const auto it = std::find_if(options.begin(), options.end(),
                                 [name](const COptionSyntax& option) { return option.strName == name; });
    return it == options.end() ? nullptr : &*it;
}

bool LooksLikeOption(std::string_view arg)
{
    // A lone "-" is an ordinary argument, while "-5" counts as an option unless an option before
    // it takes it as its value.
    return arg.size() > 1 && arg[0] == '-';
}

std::string UnknownOption(const std::vector<COptionSyntax>& options, std::string_view name)
{
    const std::string strNearest = NearestOption(options, name);
    if (strNearest.empty())
        return AfxFormatText("未知的选项 %1。", {name});
    return AfxFormatText("未知的选项 %1；是不是要用 %2？", {name, strNearest});
}

// "--name=value"; an empty value stays a word of its own after the name, since CLI11
// reads "--name=" as a name without its value and would take the next word for it.
void PushWithValue(std::vector<std::string>& args, std::string_view name, const std::string& value)
{
    if (value.empty()) {
        args.emplace_back(name);
        args.emplace_back();
        return;
    }
    args.push_back(std::string(name) + "=" + value);
}

} // namespace

std::string NearestOption(const std::vector<COptionSyntax>& options, std::string_view unknown)
{
    const COptionSyntax* pBegun = nullptr;
    size_t nBegun = 0;
    const COptionSyntax* pNearest = nullptr;
    // Starting one above the limit keeps options three or more edits away from becoming pNearest.
    size_t nBest = kMostEdits + 1;
    size_t nAtBest = 0;
    for (const COptionSyntax& option : options) {
        if (unknown.size() > 2 && option.strName.starts_with(unknown)) {
            pBegun = &option;
            ++nBegun;
        }
        const size_t nEdits = EditDistance(unknown, option.strName);
        if (nEdits < nBest) {
            pNearest = &option;
            nBest = nEdits;
            nAtBest = 1;
        } else if (nEdits == nBest) {
            ++nAtBest;
        }
    }
    // A unique prefix wins whatever its distance: "--out" finds "--output" although three edits
    // separate them.
    if (nBegun == 1)
        return pBegun->strName;
    // Two edits turn "-x" into anything short: a slip needs most of the name right.
    const bool bSlip = nBest * 3 <= unknown.size();
    // One edit needs a name of at least 3 characters, two edits at least 6, and a tie suggests
    // nothing. The null test matters because options exactly three edits away raise nAtBest
    // without setting pNearest.
    return pNearest != nullptr && nAtBest == 1 && bSlip ? pNearest->strName : std::string();
}

CSyntaxCheck CheckCommandLineSyntax(const std::vector<COptionSyntax>& options, const std::vector<std::string>& args)
{
    CSyntaxCheck check;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            // Everything from "--" on is copied unchecked, the "--" included.
            check.args.insert(check.args.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        if (!LooksLikeOption(arg)) {
            check.args.push_back(arg);
            continue;
        }
        const size_t nEquals = arg.find('=');
        const std::string_view name = std::string_view(arg).substr(0, nEquals);
        const COptionSyntax* pOption = Find(options, name);
        if (pOption == nullptr) {
            check.strError = UnknownOption(options, name);
            return check;
        }
        const bool bValueJoined = nEquals != std::string::npos;
        if (pOption->strValueName.empty()) {
            if (bValueJoined) {
                check.strError = AfxFormatText("选项 %1 不带值。", {name});
                return check;
            }
            check.args.push_back(arg);
        } else if (bValueJoined) {
            PushWithValue(check.args, name, arg.substr(nEquals + 1));
        } else if (i + 1 < args.size() && args[i + 1] != "--" && !Find(options, args[i + 1].substr(0, args[i + 1].find('=')))) {
            // The next word may begin with a dash, as in "-5", unless it is "--" or names a known
            // option. Advancing i keeps the loop from checking the value as an argument.
            PushWithValue(check.args, name, args[++i]);
        } else {
            check.strError = AfxFormatText("选项 %1 需要一个值（%2）。", {name, pOption->strValueName});
            return check;
        }
    }
    return check;
}
