// The language rule of the locale variables, and the compiled catalog as msgfmt writes it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "framework/Language.h"
#include "framework/MessageCatalog.h"

namespace {

struct LocaleCase {
    const char* pszLanguage;
    const char* pszLcAll;
    const char* pszLcMessages;
    const char* pszLang;
    AfxLanguage expected;
};

constexpr AfxLanguage kEn = AfxLanguage::English;
constexpr AfxLanguage kZh = AfxLanguage::Chinese;

TEST(LanguageRule, FollowsTheLocaleVariables)
{
    const LocaleCase cases[] = {
        {nullptr, nullptr, nullptr, nullptr, kZh},
        {nullptr, nullptr, nullptr, "en_US.UTF-8", kEn},
        {nullptr, nullptr, nullptr, "en", kEn},
        {nullptr, nullptr, nullptr, "en_GB.ISO-8859-15@euro", kEn},
        {nullptr, nullptr, nullptr, "zh_CN.UTF-8", kZh},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", kZh},
        {nullptr, nullptr, nullptr, "eng", kZh},
        // The first set of LC_ALL, LC_MESSAGES and LANG is the locale.
        {nullptr, nullptr, "en_US.UTF-8", "zh_CN.UTF-8", kEn},
        {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", "en_US.UTF-8", kZh},
        {nullptr, "", "", "en_US.UTF-8", kEn},
        // The C locale asks for no language, LANGUAGE or not.
        {"en", "C", nullptr, "en_US.UTF-8", kZh},
        {"en", nullptr, nullptr, "C.UTF-8", kZh},
        {"en", nullptr, nullptr, "POSIX", kZh},
        {"en", nullptr, nullptr, nullptr, kZh},
        // LANGUAGE's list, first of English and Chinese wins.
        {"en", nullptr, nullptr, "zh_CN.UTF-8", kEn},
        {"fr:de:en_GB", nullptr, nullptr, "zh_TW.UTF-8", kEn},
        {"fr:zh_CN:en", nullptr, nullptr, "en_US.UTF-8", kZh},
        {"fr:de", nullptr, nullptr, "en_US.UTF-8", kZh},
        {"", nullptr, nullptr, "en_US.UTF-8", kEn},
        {"::en", nullptr, nullptr, "de_DE.UTF-8", kEn},
    };
    for (const LocaleCase& c : cases) {
        auto text = [](const char* psz) { return psz == nullptr ? std::string("(unset)") : '"' + std::string(psz) + '"'; };
        EXPECT_EQ(AfxLanguageFromLocale(c.pszLanguage, c.pszLcAll, c.pszLcMessages, c.pszLang), c.expected)
            << "LANGUAGE=" << text(c.pszLanguage) << " LC_ALL=" << text(c.pszLcAll)
            << " LC_MESSAGES=" << text(c.pszLcMessages) << " LANG=" << text(c.pszLang);
    }
}

std::string ReadBuiltCatalog()
{
    std::ifstream file(QUARN_TEST_CATALOG_EN, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(MessageCatalog, FindsEveryKindOfEntryOfTheBuiltCatalog)
{
    const std::string bytes = ReadBuiltCatalog();
    ASSERT_FALSE(bytes.empty()) << QUARN_TEST_CATALOG_EN;
    const CMessageCatalog catalog(bytes);
    EXPECT_EQ(catalog.Find("内存不足。"), "Out of memory.");
    EXPECT_EQ(catalog.Find("访问 %1 时磁盘已满。"), "The disk was full while accessing %1.");
    EXPECT_EQ(catalog.Find("无法连接到服务器。"), "A connection with the server could not be established.");
    EXPECT_EQ(catalog.Find("用法："), "Usage: ");
    EXPECT_EQ(catalog.Find("没有这条消息"), std::nullopt);
    EXPECT_EQ(catalog.Find(""), std::nullopt); // the header is no text
}

TEST(MessageCatalog, RefusesWhatIsNoCatalog)
{
    std::string bytes = ReadBuiltCatalog();
    ASSERT_GT(bytes.size(), 28u);
    const std::string inputs[] = {"", "not a catalog at all, but long enough", bytes.substr(0, 20), bytes.substr(0, 40)};
    for (const std::string& input : inputs) {
        const CMessageCatalog catalog(input);
        EXPECT_EQ(catalog.Find("内存不足。"), std::nullopt) << input.size();
    }
    // A table that points past the end finds nothing rather than reading beyond it.
    bytes[12] = '\xff';
    bytes[13] = '\xff';
    EXPECT_EQ(CMessageCatalog(bytes).Find("内存不足。"), std::nullopt);
}

TEST(MessageCatalog, FormatsArgumentsIntoTheText)
{
    // The run of this test asks for no language: the Chinese source comes back.
    EXPECT_EQ(AfxFormatText("访问 %1 时磁盘已满。", {"a.mp4"}), "访问 a.mp4 时磁盘已满。");
    EXPECT_EQ(AfxFormatText("%2 then %1, 100%", {"one", "two"}), "two then one, 100%");
    EXPECT_EQ(AfxFormatText("%3 has no argument", {"one"}), "%3 has no argument");
}

} // namespace
