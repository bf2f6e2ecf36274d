// The record beside a part: which answers give a validator, and its text form.
#include <gtest/gtest.h>

#include "download/PartRecord.h"
#include "download/ResumePolicy.h"

namespace {

TEST(PartRecord, ValidatorsOfTheSecondOfTheLastChangeAreWeak)
{
    struct Case {
        const char* name;
        const char* date;
        const char* lastModified;
        bool bResumable;
    };
    const Case cases[] = {
        {"sent in the second of the change", "Tue, 15 Nov 1994 12:45:26 GMT", "Tue, 15 Nov 1994 12:45:26 GMT", false},
        {"sent before the change it names", "Tue, 15 Nov 1994 12:45:25 GMT", "Tue, 15 Nov 1994 12:45:26 GMT", false},
        {"sent a second later", "Tue, 15 Nov 1994 12:45:27 GMT", "Tue, 15 Nov 1994 12:45:26 GMT", true},
        {"in another of HTTP's date forms", "Tuesday, 15-Nov-94 12:45:26 GMT", "Tue Nov 15 12:45:26 1994", false},
        {"no date: nothing to tell", "", "Tue, 15 Nov 1994 12:45:26 GMT", true},
        {"no last change: nothing to tell", "Tue, 15 Nov 1994 12:45:26 GMT", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CResponseHead head;
        head.strETag = "\"5f-2a\"";
        head.strDate = c.date;
        head.strLastModified = c.lastModified;
        const CPartRecord record = RecordFromResponse("http://h/a.mp4", head, 1000);
        EXPECT_EQ(record.HasValidator(), c.bResumable);
        EXPECT_EQ(ResumeOffset(500, record, "http://h/a.mp4"), c.bResumable ? 500u : 0u);
        EXPECT_EQ(record.nLength, 1000u);
    }
}

TEST(PartRecord, SurvivesItsTextFormAndNeverAHalfWrittenOne)
{
    CResponseHead head;
    head.strETag = "\"abc\"";
    head.strLastModified = "Tue, 15 Nov 1994 12:45:26 GMT";
    const CPartRecord record = RecordFromResponse("http://h/a b.mp4", head, 12345);
    const std::string text = FormatPartRecord(record);
    EXPECT_EQ(ParsePartRecord(text), record);

    EXPECT_FALSE(ParsePartRecord(text.substr(0, text.size() - 4))) << "cut before its end line";
    EXPECT_FALSE(ParsePartRecord(text + "more\n"));
    EXPECT_FALSE(ParsePartRecord("quarn-part 2\nend\n"));
    EXPECT_FALSE(ParsePartRecord("quarn-part 1\nlength x\nend\n"));
    EXPECT_FALSE(ParsePartRecord(""));
    // Values no record is written with: kept, they would be lost when it is written again.
    EXPECT_FALSE(ParsePartRecord("quarn-part 1\netag \"a\rb\"\nend\n"));
    EXPECT_FALSE(ParsePartRecord(std::string_view("quarn-part 1\nurl http://h/\0a\nend\n", 33)));
    EXPECT_EQ(ParsePartRecord("quarn-part 1\nend\n"), CPartRecord());

    head.strETag = "W/\"weak\"";
    EXPECT_TRUE(RecordFromResponse("u", head, std::nullopt).strETag.IsEmpty()) << "a weak tag is no validator";
    head.strETag = "\"bad\r\nline\"";
    head.strLastModified.Empty();
    const auto parsed = ParsePartRecord(FormatPartRecord(RecordFromResponse("u", head, std::nullopt)));
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->HasValidator()) << "a value that would break a line is left out";
}

TEST(PartRecord, ARangedRecordListsItsRangesAndNeedsItsLength)
{
    CPartRecord record{CString("http://h/a.mp4"), CString("\"v1\""), CString(), 10u << 20};
    record.bRanged = true;
    record.finished = CByteRanges({{0, 1000}, {4096, 8192}});
    const std::string text = FormatPartRecord(record);
    EXPECT_EQ(text.substr(0, 13), "quarn-part 2\n") << "an older program takes it for damaged";
    EXPECT_EQ(ParsePartRecord(text), record);

    struct Case {
        const char* name;
        const char* text;
        bool bValid;
    };
    const Case cases[] = {
        {"touching ranges read as one", "quarn-part 2\nlength 100\ndone 0-10\ndone 10-20\nend\n", true},
        {"no length", "quarn-part 2\ndone 0-10\nend\n", false},
        {"a range past the length", "quarn-part 2\nlength 100\ndone 50-101\nend\n", false},
        {"an empty range", "quarn-part 2\nlength 100\ndone 10-10\nend\n", false},
        {"a range backwards", "quarn-part 2\nlength 100\ndone 20-10\nend\n", false},
        {"not numbers", "quarn-part 2\nlength 100\ndone a-b\nend\n", false},
        {"a sign", "quarn-part 2\nlength 100\ndone +1-5\nend\n", false},
        {"ranges in a record that grows from its start", "quarn-part 1\nlength 100\ndone 0-10\nend\n", false},
        {"cut before its end line", "quarn-part 2\nlength 100\ndone 0-10\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParsePartRecord(c.text).has_value(), c.bValid);
    }
    EXPECT_EQ(ParsePartRecord(cases[0].text)->finished.Ranges(), (std::vector<ByteRange>{{0, 20}}));
}

} // namespace
