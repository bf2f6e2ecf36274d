// Where the command line's lines go: standard output for links and JSON, the error
// output for messages. Lines are written whole, each flushed at once, one writer at a
// time; a progress display puts itself in between (see CProgressView).
#pragma once

#include <string_view>

class COutputLines {
public:
    virtual ~COutputLines() = default;
    // The line's bytes and an LF.
    virtual void Out(std::string_view line) = 0;
    virtual void Err(std::string_view line) = 0;
};

// Straight to the two streams, byte for byte (on Windows too: no console conversion,
// no CR added).
class CStreamOutputLines : public COutputLines {
public:
    void Out(std::string_view line) override;
    void Err(std::string_view line) override;
};
