// Where the command line's lines go: standard output for links and JSON, the error
// output for messages. Lines are written whole, each flushed at once, one writer at a
// time; a progress display puts itself in between (see CProgressView).
#pragma once

#include <cstdio>
#include <string_view>

class COutputLines {
public:
    virtual ~COutputLines() = default;
    // The line's bytes and an LF.
    virtual void Out(std::string_view line) = 0;
    virtual void Err(std::string_view line) = 0;
};

// Straight to the two streams.
class CStreamOutputLines : public COutputLines {
public:
    CStreamOutputLines(std::FILE* pOut, std::FILE* pErr) : m_pOut(pOut), m_pErr(pErr) {}
    void Out(std::string_view line) override { WriteLine(m_pOut, line); }
    void Err(std::string_view line) override { WriteLine(m_pErr, line); }

    static void WriteLine(std::FILE* pFile, std::string_view line);

private:
    std::FILE* m_pOut;
    std::FILE* m_pErr;
};
