/*
 * Builds a page of random HTML-like lines, with the one line that holds the marker at the very
 * end. MakeBenchPage adds lines until the size is reached, then draws the reference, checks that
 * the filler is free of the marker, appends the marker line and cuts the finished text into views.
 * One random generator is passed down through the line and text helpers, so each draw shifts all
 * that follow. The Chinese samples are converted once and then reused.
 */
#include "PageBytes.h"

#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <stdexcept>

namespace {

// Words chosen so that the marker's bytes turn up often without ever forming it.
const char* const kWords[] = {
    "files",  "profile", "fil",    "filed",  "file-list", "track",  "player", "music", "album",
    "singer", "lyric",   "play",   "listen", "download",  "volume", "time",   "style", "font",
    "float",  "left",    "right",  "ile",    "mobile",    "tile",   "while",  "if",    "for",
};

const char* const kChinese[] = {
    "这是一首关于夏天的歌曲，旋律轻快，适合在路上听。",
    "歌词写的是一个人离开家乡以后对老朋友的思念。",
    "专辑一共收录了十二首作品，录音在一个小录音室里完成。",
    "点击播放按钮即可在线试听，下载请先登录会员账号。",
    "本站所有音乐仅供试听交流，请在下载后二十四小时内删除。",
    "热门推荐：最新上传、人气排行、经典老歌、网络流行、舞曲串烧。",
    "评论区：这首歌的前奏太好听了，单曲循环了一整天！",
};

std::string Text(CRandom& random, PageText text)
{
    std::string out;
    // Two in three Gbk texts are Chinese; the rest fall through to ASCII words, so both kinds mix
    // on one page.
    if (text == PageText::Gbk && random.Below(3) != 0) {
        static const std::vector<std::string> gbk = [] {
            std::vector<std::string> v;
            for (const char* s : kChinese)
                v.push_back(Utf8ToGbk(s));
            return v;
        }();
        out = gbk[random.Below(gbk.size())];
        return out;
    }
    const size_t nWords = 2 + random.Below(9);
    for (size_t i = 0; i < nWords; ++i) {
        if (i)
            out += ' ';
        out += kWords[random.Below(std::size(kWords))];
    }
    return out;
}

std::string Line(CRandom& random, PageText text)
{
    const std::string id = std::to_string(10000 + random.Below(90000));
    switch (random.Below(10)) {
    case 0:
        return "<li class=\"track-item\"><a href=\"/play/" + id + ".html\" title=\"" + Text(random, text) + "\">" +
               Text(random, text) + "</a><span class=\"time\">03:" + std::to_string(10 + random.Below(50)) +
               "</span></li>";
    case 1:
        return "  <div style=\"float: left; width: 120px; font-size: 12px;\">" + Text(random, text) + "</div>";
    case 2:
        return "\tvar profile = {id: " + id + ", files: [], mobile: false}; // " + Text(random, text);
    case 3:
        return "<meta name=\"description\" content=\"" + Text(random, text) + "\" />";
    case 4:
        return "<p class=\"lyric\">" + Text(random, text) + "<br/>" + Text(random, text) + "</p>";
    case 5:
        return "<script type=\"text/javascript\">if (window.top != window.self) { top.location = '/play/" + id +
               ".html'; }</script>";
    case 6:
        return "    <a class=\"btn\" href=\"javascript:void(0)\" onclick=\"listen(" + id + ")\">" +
               Text(random, text) + "</a>";
    case 7:
        return "<img src=\"/static/cover/" + id + ".jpg\" alt=\"" + Text(random, text) + "\" />";
    case 8:
        return "";
    default:
        return "<td>" + Text(random, text) + "</td><td>" + id + "</td>";
    }
}

} // namespace

std::string Utf8ToGbk(std::string_view utf8)
{
    const iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv cannot convert UTF-8 to GBK");
    // Two bytes per input byte is more than enough, as GBK needs at most two per character. "歌曲"
    // is 6 bytes of UTF-8: of the 12 reserved, 4 are written, iconv leaves nOut at 8, and the
    // final resize keeps 4.
    std::string out(utf8.size() * 2, '\0');
    char* pIn = const_cast<char*>(utf8.data());
    size_t nIn = utf8.size();
    char* pOut = out.data();
    size_t nOut = out.size();
    const size_t result = iconv(cd, &pIn, &nIn, &pOut, &nOut);
    // Closed before the result is tested, so the throw leaks no descriptor.
    iconv_close(cd);
    if (result == static_cast<size_t>(-1))
        throw std::runtime_error("iconv failed on the sample text");
    out.resize(out.size() - nOut);
    return out;
}

CBenchPage MakeBenchPage(size_t nBytes, PageText text)
{
    CBenchPage page;
    CRandom random;
    page.bytes.reserve(nBytes + 256);
    while (page.bytes.size() < nBytes) {
        page.bytes += Line(random, text);
        page.bytes += '\n';
    }
    page.reference = "2024/05/" + std::to_string(random.Below(1000000)) + "_320k";
    std::string marker = "    player.setup({";
    if (text == PageText::Gbk)
        marker += Utf8ToGbk("歌曲");
    // The scanner skips the marker plus two bytes and drops the byte before the comma, so the
    // space and both quotes here are needed for it to yield exactly the reference.
    marker += "file: '" + page.reference + "', image: '/static/cover/1.jpg'});";
    if (page.bytes.find("file:") != std::string::npos)
        throw std::logic_error("the filler carries the marker");
    page.bytes += marker;
    page.bytes += '\n';

    // Views are taken only now because an earlier append could move the buffer under them. The
    // search for LF always succeeds, since the last line ends in one too.
    for (size_t start = 0; start < page.bytes.size();) {
        const size_t end = page.bytes.find('\n', start);
        page.lines.emplace_back(page.bytes.data() + start, end - start);
        start = end + 1;
    }
    return page;
}
