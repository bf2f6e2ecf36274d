/*
 * Checks a compiled catalog's header once, then finds translations by binary search straight in
 * the file's bytes. The constructor sets the string count last, after both tables are known to
 * fit, so bytes it rejects leave the count at zero and a search ends without reading anything.
 * Results are views into the object's own bytes and must not outlive it.
 */
#include "MessageCatalog.h"

namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::uint32_t kMagicSwapped = 0xde120495;
constexpr size_t kHeaderBytes = 28;

} // namespace

CMessageCatalog::CMessageCatalog(std::string bytes) : m_bytes(std::move(bytes))
{
    if (m_bytes.size() < kHeaderBytes)
        return;
    const std::uint32_t nMagic = Word(0);
    if (nMagic != kMagic && nMagic != kMagicSwapped)
        return;
    m_bSwapped = nMagic == kMagicSwapped;
    if (Word(4) >> 16 != 0) // a major revision this reader does not know
        return;
    const std::uint32_t nStrings = Word(8);
    m_nSources = Word(12);
    m_nTranslations = Word(16);
    // Counted in 64 bits because 0x20000000 strings times 8 would wrap to 0 in 32 bits and pass
    // the size check below.
    const std::uint64_t nTableBytes = std::uint64_t{nStrings} * 8;
    if (m_nSources + nTableBytes > m_bytes.size() || m_nTranslations + nTableBytes > m_bytes.size())
        return;
    m_nStrings = nStrings;
}

std::uint32_t CMessageCatalog::Word(size_t nOffset) const
{
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) {
        // Unswapped, the bytes DE 12 04 95 give 0x950412de, whatever the machine's own byte order.
        const std::uint32_t b = static_cast<unsigned char>(m_bytes[nOffset + static_cast<size_t>(i)]);
        n |= m_bSwapped ? b << (8 * (3 - i)) : b << (8 * i);
    }
    return n;
}

std::optional<std::string_view> CMessageCatalog::StringAt(size_t nTable, std::uint32_t nIndex) const
{
    const size_t nEntry = nTable + size_t{nIndex} * 8;
    const std::uint64_t nLength = Word(nEntry);
    const std::uint64_t nOffset = Word(nEntry + 4);
    // A 5-byte string at offset 100 needs a catalog of at least 106 bytes.
    if (nOffset + nLength >= m_bytes.size()) // the terminating NUL must be there too
        return std::nullopt;
    return std::string_view(m_bytes).substr(static_cast<size_t>(nOffset), static_cast<size_t>(nLength));
}

std::optional<std::string_view> CMessageCatalog::Find(std::string_view source) const
{
    if (source.empty()) // the catalog's header, not a text
        return std::nullopt;
    // msgfmt sorts the sources by their bytes, so a binary search finds one.
    std::uint32_t nLow = 0;
    std::uint32_t nHigh = m_nStrings;
    while (nLow < nHigh) {
        const std::uint32_t nMiddle = nLow + (nHigh - nLow) / 2;
        const std::optional<std::string_view> candidate = StringAt(m_nSources, nMiddle);
        // An entry pointing outside the bytes gives no order to go by, so the search stops as if
        // nothing was found.
        if (!candidate)
            return std::nullopt;
        const int nOrder = candidate->compare(source);
        if (nOrder == 0) {
            std::optional<std::string_view> translation = StringAt(m_nTranslations, nMiddle);
            // An empty translation counts as none, which makes the caller keep the source text.
            if (translation && translation->empty())
                return std::nullopt;
            return translation;
        }
        if (nOrder < 0)
            nLow = nMiddle + 1;
        else
            nHigh = nMiddle;
    }
    return std::nullopt;
}
