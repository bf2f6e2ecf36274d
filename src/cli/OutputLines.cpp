#include "OutputLines.h"

#include <string>

#include "framework/Console.h"
#include "framework/StdStreams.h"

// Each line at once, so that results stream out one by one, also into a pipe.
void CStreamOutputLines::Out(std::string_view line)
{
    AfxWriteStdOut(std::string(line) + '\n');
}

void CStreamOutputLines::Err(std::string_view line)
{
    AfxWriteErrorOutput(std::string(line) + '\n');
}
