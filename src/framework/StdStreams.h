// The process's standard streams as byte streams: bytes written arrive as written, with
// no line-end or character-set conversion on any platform. Implemented per backend; the
// error output is written through Console.h.
#pragma once

#include <string_view>

// Puts standard input, output and error into binary mode: Windows' runtime would
// otherwise write "\n" as "\r\n" and end reading at a 0x1A byte. Call before any I/O.
void AfxUseBinaryStdStreams();

// Writes all bytes to standard output at once, unbuffered; false when the stream
// refused them.
bool AfxWriteStdOut(std::string_view bytes);
