// A compiled GNU gettext catalog (.mo), read in place: the translation of a message by
// its source text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class CMessageCatalog {
public:
    // Bytes that are not a well-formed catalog give an empty one.
    explicit CMessageCatalog(std::string bytes);

    // The translation of source, if the catalog has a non-empty one.
    std::optional<std::string_view> Find(std::string_view source) const;
    bool IsEmpty() const { return m_nStrings == 0; }

private:
    std::uint32_t Word(size_t nOffset) const;
    std::optional<std::string_view> StringAt(size_t nTable, std::uint32_t nIndex) const;

    std::string m_bytes;
    bool m_bSwapped = false;
    std::uint32_t m_nStrings = 0;
    std::uint32_t m_nSources = 0;      // offset of the source strings' table
    std::uint32_t m_nTranslations = 0; // offset of the translations' table
};
