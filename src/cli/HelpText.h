// quarn-resolve --help, laid out for the width of the terminal it goes to.
#pragma once

#include <string>
#include <vector>

struct CHelpEntry {
    std::string strTerm;        // "--jobs N", "URL ..."
    std::string strDescription; // UTF-8, in the run's language
};

struct CHelpSection {
    std::string strHeading;
    std::vector<CHelpEntry> entries;
};

struct CHelpText {
    std::vector<std::string> usage; // the synopsis lines, after the heading "Usage:"
    std::string strSummary;
    std::vector<CHelpSection> sections;
    std::vector<std::string> closing; // paragraphs after the sections
};

// The help in lines of fewer than nColumns columns (a full line would make some
// consoles wrap before the line ends), words never broken; UTF-8.
std::string FormatHelp(const CHelpText& help, int nColumns);
