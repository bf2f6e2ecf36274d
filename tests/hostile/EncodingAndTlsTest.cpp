// Compressed bodies the reader did not ask for, and TLS with a certificate nobody trusts.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zlib.h>

#include "LoopbackServer.h"
#include "PageFetch.h"
#include "ScopedEnv.h"
#include "TlsLoopbackServer.h"

namespace quarntest {
namespace {

constexpr DWORD kInvalidResponse = 12152;
constexpr DWORD kUntrustedCertificate = 12045; // ERROR_INTERNET_INVALID_CA

// Only the first line ends in CRLF, so a whole result also shows that the CR is dropped from a
// line's end while bare LF still splits lines.
const std::string kPage = "<html>\r\nline two\nx file: 'packed', y\n";
const std::string kPageWithoutCr = "<html>\nline two\nx file: 'packed', y\n";
const std::vector<std::string> kLines = {"<html>", "line two", "x file: 'packed', y"};

// windowBits: 31 gzip, 15 zlib ("deflate" as HTTP names it), -15 raw deflate.
std::string Compress(const std::string& text, int windowBits)
{
    // Zeroing leaves zalloc, zfree and opaque null, which deflateInit2 reads and takes to mean
    // zlib's own allocator.
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // Called after deflateInit2 so that the bound counts the chosen wrapper. With that much room a
    // single Z_FINISH call can write the entire stream, and any result but Z_STREAM_END is an
    // error.
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    // total_out is read and the stream released before rc is checked, so the throw below leaks
    // nothing.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return out;
}

enum class Decoded {
    Whole,   // the page's lines come back
    Part,    // the stream's framing was intact but the compressed data ends early: the
             // lines decoded so far come back and the page ends there
    Refused, // the server's response counts as invalid
};

struct EncodedCase {
    const char* name;
    std::string encoding;
    std::string body;
    Decoded decoded;
};

// googletest finds this by argument-dependent lookup and prints the name in failures instead of
// the fields with their compressed bytes.
void PrintTo(const EncodedCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnaskedEncoding : public testing::TestWithParam<EncodedCase> {
protected:
    // googletest builds a new fixture for each parameter, so the cases can all serve their body at
    // /packed.
    LoopbackServer m_server;
};

TEST_P(UnaskedEncoding, IsDecodedOrRefusedNeverHandedOutAsBytes)
{
    const EncodedCase& c = GetParam();
    Response response;
    response.headers = {{"Content-Type", "text/html"}, {"Content-Encoding", c.encoding}};
    response.Part(c.body);
    m_server.SetPage("/packed", response);

    const FetchOutcome outcome = FetchPage(m_server.Url("/packed"));
    switch (c.decoded) {
    case Decoded::Whole:
        EXPECT_FALSE(outcome.Raised()) << outcome;
        EXPECT_EQ(outcome.lines, kLines);
        break;
    case Decoded::Part: {
        EXPECT_FALSE(outcome.Raised()) << outcome;
        std::string joined;
        for (const std::string& line : outcome.lines)
            joined += line + "\n";
        // The cut may fall inside a line, so the newline added after the last one is dropped:
        // "<html>\nline tw" must be a prefix of the page. Searching backwards from position 0
        // matches only at the start. With no lines, size() - 1 wraps round, substr gives an empty
        // string and the check passes.
        EXPECT_EQ(kPageWithoutCr.rfind(joined.substr(0, joined.size() - 1), 0), 0u) << joined;
        // All three lines joined are exactly as long as kPageWithoutCr, 36 characters, so a
        // complete page fails here.
        EXPECT_LT(joined.size(), kPageWithoutCr.size());
        break;
    }
    case Decoded::Refused:
        EXPECT_EQ(outcome.internetError, kInvalidResponse) << outcome;
        // Lines decoded before the error may have been handed out, but they must be the page's own
        // first lines and yield no media link.
        EXPECT_TRUE(IsPrefix(outcome.lines, kLines)) << outcome;
        EXPECT_EQ(MediaLinkOf(outcome.lines), std::nullopt);
        break;
    }
}

std::string Corrupt(std::string bytes)
{
    // A gzip header without optional fields takes 10 bytes, so starting at 12 leaves it intact and
    // the damage lies in what follows. XOR with a nonzero value changes each byte it touches.
    for (std::size_t i = 12; i < bytes.size(); i += 3)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    return bytes;
}

// The two cuts keep the header and some compressed data: 24 bytes are gzip's 10 plus 14, and 10
// bytes are zlib's 2 plus 8. The case names become part of the test names, so they must be unique
// and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Hostile, UnaskedEncoding,
    testing::Values(EncodedCase{"Gzip", "gzip", Compress(kPage, 31), Decoded::Whole},
                    EncodedCase{"Deflate", "deflate", Compress(kPage, 15), Decoded::Whole},
                    EncodedCase{"RawDeflate", "deflate", Compress(kPage, -15), Decoded::Whole},
                    EncodedCase{"GzipCorrupt", "gzip", Corrupt(Compress(kPage, 31)), Decoded::Refused},
                    EncodedCase{"GzipLabelOnPlainText", "gzip", kPage, Decoded::Refused},
                    EncodedCase{"DeflateLabelOnPlainText", "deflate", kPage, Decoded::Refused},
                    EncodedCase{"GzipCut", "gzip", Compress(kPage, 31).substr(0, 24), Decoded::Part},
                    EncodedCase{"DeflateCut", "deflate", Compress(kPage, 15).substr(0, 10), Decoded::Part}),
    [](const testing::TestParamInfo<EncodedCase>& info) { return std::string(info.param.name); });

TEST(SelfSignedCertificate, FailsTheFetchWithACertificateError)
{
    BypassProxiesForLoopback();
    ScopedEnv stall("QUARN_STALL_TIMEOUT_MS", "10000");
    const TlsLoopbackServer server; // a certificate made for this run, trusted by no one
    const FetchOutcome outcome = FetchPage(server.Url("/"));
    EXPECT_EQ(outcome.internetError, kUntrustedCertificate) << outcome;
    EXPECT_EQ(outcome.failed, FetchOutcome::Failed::AtOpen);
    EXPECT_TRUE(outcome.lines.empty());
    // The client hung up in the handshake: no request ever went over the connection.
    EXPECT_GE(server.Connections(), 1);
    // Together with the connection count above, this places the failure between connecting and the
    // first page, not at an unreachable server.
    EXPECT_EQ(server.PagesServed(), 0);
}

} // namespace
} // namespace quarntest
