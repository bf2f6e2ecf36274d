// The error output as a terminal, for drawing progress on it, and the standard input and
// output as far as the help and the prompt ask. Implemented per backend.
#pragma once

#include <string_view>

// TRUE when the error output is a terminal (not a file or a pipe).
bool AfxIsErrorOutputTerminal();
// The width in columns of the terminal behind the error output, read anew on every
// call so that a resized window is seen; 0 when unknown.
int AfxGetErrorOutputColumns();
// Readies the terminal for the standard escape sequences (cursor movement, erasing,
// hiding the cursor); false when it cannot take them, and then nothing stays changed.
bool AfxEnableEscapeSequences();
// Gives the terminal back the mode that AfxEnableEscapeSequences changed, if it did.
// Any thread, also on the way out of the process.
void AfxRestoreEscapeSequences() noexcept;
// Writes the bytes to the error output at once, unbuffered; errors are ignored.
void AfxWriteErrorOutput(std::string_view bytes) noexcept;

// The width in columns of the terminal behind the standard output; 0 when it is none.
int AfxGetOutputColumns();
// TRUE when the standard input is a terminal (a person types the input).
bool AfxIsInputTerminal();
