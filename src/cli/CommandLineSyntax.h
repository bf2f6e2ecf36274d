// The shape of quarn-resolve's command line, checked before its values are: unknown
// options (with the nearest known one), options missing their value and flags given one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct COptionSyntax {
    std::string strName;      // "--jobs", "-h"
    std::string strValueName; // "N"; empty for a flag
};

struct CSyntaxCheck {
    // The arguments with every option's value joined to it ("--jobs=2"), so that no value
    // that starts with a dash can pass for an option (an empty one follows its option as
    // a word of its own); what follows "--" stays as it is.
    std::vector<std::string> args;
    std::string strError; // UTF-8, in the run's language; empty when the shape is right
};

CSyntaxCheck CheckCommandLineSyntax(const std::vector<COptionSyntax>& options, const std::vector<std::string>& args);

// The known option nearest to an unknown one: the only one it begins, or the only one
// within two edits that leave most of it right (a typing slip); empty when none or
// several fit.
std::string NearestOption(const std::vector<COptionSyntax>& options, std::string_view unknown);
