// Plain models of the two line rules, written from the rules rather than from the
// splitters: the data is cut into raw lines at LF, each raw line (with its LF) into
// pieces of a fixed size, and a NUL byte ends its line and loses the rest of its piece.
#pragma once

#include <string>
#include <vector>

namespace fuzzmodel {

// Lines that the rule yields for one raw line (without its LF). A NUL byte in piece k
// ends the line there; what follows piece k in the raw line comes back as a line of its
// own, cut the same way. bStopAtLeadingNul: a line that starts with a NUL ends all
// reading (the local-file rule). Returns false when reading has ended.
inline bool SplitRawLine(const std::string& raw, bool bHasLf, size_t nPiece, bool bStopAtLeadingNul,
                         std::vector<std::string>& lines)
{
    std::string rest = raw;
    bool bLf = bHasLf;
    for (;;) {
        if (rest.empty() && !bLf)
            return true; // nothing left of this raw line: no line
        const size_t nul = rest.find('\0');
        if (nul == std::string::npos) {
            lines.push_back(rest);
            return true;
        }
        if (nul == 0 && bStopAtLeadingNul)
            return false;
        lines.push_back(rest.substr(0, nul));
        // The piece that held the NUL: it ends at the next multiple of nPiece, or at
        // the LF when that comes first.
        const size_t pieceEnd = (nul / nPiece + 1) * nPiece;
        if (pieceEnd >= rest.size() + (bLf ? 1 : 0))
            return true; // the LF (or the data's end) was inside the lost piece
        rest = rest.substr(pieceEnd);
    }
}

// Splits data (already translated: CRs gone or text mode applied) into the lines the rule
// yields.
inline std::vector<std::string> ModelLines(const std::string& data, size_t nPiece, bool bStopAtLeadingNul)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < data.size()) {
        const size_t lf = data.find('\n', start);
        const bool bHasLf = lf != std::string::npos;
        const size_t end = bHasLf ? lf : data.size();
        if (!SplitRawLine(data.substr(start, end - start), bHasLf, nPiece, bStopAtLeadingNul, lines))
            break;
        start = bHasLf ? lf + 1 : data.size();
    }
    return lines;
}

} // namespace fuzzmodel
