#include "OutputLines.h"

void CStreamOutputLines::WriteLine(std::FILE* pFile, std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), pFile);
    std::fputc('\n', pFile);
    std::fflush(pFile); // results stream out one by one, also into a pipe
}
