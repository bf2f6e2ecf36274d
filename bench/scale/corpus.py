"""The pages and media files the scale benchmark serves. A track page names its media
file in the player's line, `file: 'REF',`, which the program turns into
http://MEDIA_HOST/djmusic/REF.mp4; every page of a set has its own REF."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "download"))
from pageserver import Random, filler, marker_line  # noqa: E402
from run_download import make_file as write_random  # noqa: E402  random bytes, kept between runs

KIB = 1024
MIB = 1 << 20
HEAD = '<!DOCTYPE html>\n<html>\n<head><meta charset="utf-8"><title>track</title></head>\n<body>\n'
TAIL = "</body></html>\n"


def media_url(host, ref):
    return "http://%s/djmusic/%s.mp4" % (host, ref)


def page_maker(size, lines_before=20, seed=2463534242):
    """A function REF -> bytes of a page of about size bytes whose player line comes
    after lines_before lines of filler. The filler is made once: pages differ only in
    their REF."""
    rng = Random(seed)
    before = filler(rng, lines_before * 90).encode()
    after_size = max(0, size - len(HEAD) - len(before) - len(TAIL) - 100)
    after = filler(rng, after_size).encode() if after_size else b""
    head, tail = HEAD.encode() + before, after + TAIL.encode()
    assert b"file:" not in head + tail
    return lambda ref: head + marker_line(ref).encode() + b"\n" + tail


class PageSet:
    """count pages under www/<name>/, each naming the media file <name>NNNN, and, when
    media_size is set, those media files under www/djmusic/ (hard links of one file)."""

    def __init__(self, www, name, count, page_size, media_size=0, lines_before=20):
        self.name, self.count = name, count
        folder = os.path.join(www, name)
        os.makedirs(folder, exist_ok=True)
        make = page_maker(page_size, lines_before)
        self.refs = ["%s%05d" % (name, i) for i in range(count)]
        for ref in self.refs:
            with open(os.path.join(folder, ref + ".html"), "wb") as f:
                f.write(make(ref))
        self.page_bytes = len(make(self.refs[0]))
        self.media_size = media_size
        if media_size:
            music = os.path.join(www, "djmusic")
            os.makedirs(music, exist_ok=True)
            source = os.path.join(music, "%s.bin" % name)
            write_random(source, media_size)
            for ref in self.refs:
                link = os.path.join(music, ref + ".mp4")
                if not os.path.exists(link):
                    os.link(source, link)

    def page_path(self, ref):
        return "/%s/%s.html" % (self.name, ref)

    def page_urls(self, site, disk=False):
        return [site.url(self.page_path(ref), disk) for ref in self.refs]

    def media_urls(self, site, disk=False):
        return [media_url(site.host(disk), ref) for ref in self.refs]

    def file_names(self):
        return [ref + ".mp4" for ref in self.refs]
