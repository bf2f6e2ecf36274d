#!/usr/bin/env python3
"""The whole-page script a user might write: fetch everything, then look for the line."""
import sys
import urllib.request

HOST = sys.argv[2] if len(sys.argv) > 2 else "media.quarn.example"
page = urllib.request.urlopen(sys.argv[1]).read()
for line in page.split(b"\n"):
    at = line.find(b"file:")
    if at >= 0:
        tail = line[at + 7:]
        comma = tail.find(b",")
        reference = tail[:comma - 1] if comma > 1 else b""
        sys.stdout.write("http://%s/djmusic/%s.mp4\n" % (HOST, reference.decode("latin-1")))
        break
