// URL splitting for the choice between a local file and the network, and the decoding
// of a file URL's path.
#include <gtest/gtest.h>

#include <string>

#include "framework/InternetApi.h"

namespace {

using afxnet::Scheme;

struct CrackCase {
    std::string url;
    bool parsed;
    Scheme scheme;
    std::string path; // file URLs only
    std::string host = {}; // file URLs only
};

void PrintTo(const CrackCase& c, std::ostream* os)
{
    *os << '"' << c.url << '"';
}

const CrackCase kCrackCases[] = {
    {"http://example.com/track/1", true, Scheme::Http, ""},
    {"HTTPS://example.com/", true, Scheme::Https, ""},
    {"ftp://example.com/page.txt", true, Scheme::Ftp, ""},
    {"gopher://example.com/1", true, Scheme::Gopher, ""},
    {"news://example.com/x", true, Scheme::Unknown, ""},
    // The query and fragment stay in the path, as written, as WinINet's cracker keeps them.
    {"file:///tmp/a%20b.html?x=%41#y%42", true, Scheme::File, "/tmp/a%20b.html?x=%41#y%42"},
    {"file:///tmp/a#b.html", true, Scheme::File, "/tmp/a#b.html"},
    {"file:///tmp/q.html?", true, Scheme::File, "/tmp/q.html?"},
    {"file://localhost/srv/p.html", true, Scheme::File, "/srv/p.html", "localhost"},
    {"File://LocalHost/srv/p.html", true, Scheme::File, "/srv/p.html", "LocalHost"},
    {"file:/srv/p.html", true, Scheme::File, "/srv/p.html"},
    {"file:///srv/x/../p.html", true, Scheme::File, "/srv/p.html"},
    {"file:///tmp/a b.html", true, Scheme::File, "/tmp/a b.html"},
    // Another host: a file URL without a local path, which the caller hands to the opener.
    {"file://otherhost/srv/p.html", true, Scheme::File, "", "otherhost"},
    {"file://127.0.0.1/srv/p.html", true, Scheme::File, "", "127.0.0.1"},
    {"", false, Scheme::Unknown, ""},
    {"example.com/track/1", false, Scheme::Unknown, ""},
    {"127.0.0.1:8080/track", false, Scheme::Unknown, ""},
    {"://example.com/", false, Scheme::Unknown, ""},
    {std::string("file:///a\0b", 11), false, Scheme::Unknown, ""},
};

class CrackUrl : public testing::TestWithParam<CrackCase> {};

TEST_P(CrackUrl, SplitsWithoutGuessingAScheme)
{
    const CrackCase& c = GetParam();
    afxnet::CrackedUrl cracked;
    ASSERT_EQ(afxnet::CrackUrl(CString(c.url), cracked), c.parsed);
    if (c.parsed) {
        EXPECT_EQ(cracked.scheme, c.scheme);
        EXPECT_EQ(cracked.strPath.Str(), c.path);
        EXPECT_EQ(cracked.strHost.Str(), c.host);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CrackUrl, testing::ValuesIn(kCrackCases));

struct UnescapeCase {
    std::string escaped;
    std::string path;
};

void PrintTo(const UnescapeCase& c, std::ostream* os)
{
    *os << '"' << c.escaped << '"';
}

const UnescapeCase kUnescapeCases[] = {
    {"/tmp/a%20b.html", "/tmp/a b.html"},
    {"/%E4%B8%AD/%d6%d0", "/\xe4\xb8\xad/\xd6\xd0"},
    {"/100%25", "/100%"},
    {"/a%2", "/a%2"},
    {"/a%zz%", "/a%zz%"},
    {"/a+b", "/a+b"},
    {"/%2541", "/%41"},
    // As UrlUnescapeA with URL_DONT_UNESCAPE_EXTRA_INFO: nothing from a '?' or '#' on.
    {"/a%20b?x=%41#y%42", "/a b?x=%41#y%42"},
    {"/a%23b#c%20d", "/a#b#c%20d"},
    {"?%41", "?%41"},
    // The decoded path is a C string: %00 ends it.
    {"/a%00b", "/a"},
};

class UnescapeFilePath : public testing::TestWithParam<UnescapeCase> {};

TEST_P(UnescapeFilePath, DecodesThePathsPercentEscapesOnce)
{
    const UnescapeCase& c = GetParam();
    CString path;
    ASSERT_EQ(afxnet::UnescapeFilePath(CString(c.escaped), path), 0u);
    EXPECT_EQ(path.Str(), c.path);
}

INSTANTIATE_TEST_SUITE_P(Table, UnescapeFilePath, testing::ValuesIn(kUnescapeCases));

} // namespace
