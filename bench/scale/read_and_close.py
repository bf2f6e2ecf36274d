#!/usr/bin/env python3
"""The least a client can read: asks for a page, takes its first 4 KiB and closes. What
the server counts as sent for it is the floor any client's figure stands on.

Usage: read_and_close.py URL (http://127.0.0.1:PORT/PATH)"""
import socket
import sys
import urllib.parse

url = urllib.parse.urlsplit(sys.argv[1])
with socket.create_connection((url.hostname, url.port), timeout=60) as s:
    s.sendall(b"GET %s HTTP/1.1\r\nHost: %s\r\n\r\n" % (url.path.encode(), url.netloc.encode()))
    got = 0
    while got < 4096:
        data = s.recv(4096 - got)
        if not data:
            sys.exit(1)
        got += len(data)
