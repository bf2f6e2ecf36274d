#include "framework/CharDecoder.h"
#include "IconvPosix.h"

#include <iconv.h>

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

} // namespace

// The converter is opened at the first character that needs it: most texts are ASCII.
CCharDecoder::CCharDecoder(UINT nCodePage) : m_nCodePage(nCodePage) {}

CCharDecoder::~CCharDecoder()
{
    if (m_pConverter != nullptr)
        iconv_close(static_cast<iconv_t>(m_pConverter));
}

bool CCharDecoder::Decode(std::string_view ch, std::string& utf8)
{
    if (m_pConverter == nullptr && m_nCodePage != 0) {
        const iconv_t opened = iconv_open("UTF-8", AfxIconvName(m_nCodePage).c_str());
        m_nCodePage = 0; // tried once
        if (opened != kNoConverter)
            m_pConverter = opened;
    }
    if (m_pConverter == nullptr)
        return false;
    const iconv_t cd = static_cast<iconv_t>(m_pConverter);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* pIn = const_cast<char*>(ch.data());
    size_t nIn = ch.size();
    char* pOut = buffer;
    size_t nOut = sizeof buffer;
    if (iconv(cd, &pIn, &nIn, &pOut, &nOut) == static_cast<size_t>(-1) || nIn != 0)
        return false;
    // A converter that keeps state (none of the code pages here does) ends in the initial one.
    iconv(cd, nullptr, nullptr, &pOut, &nOut);
    utf8.append(buffer, static_cast<size_t>(pOut - buffer));
    return true;
}
