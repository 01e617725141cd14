#!/usr/bin/env python3
"""Wraps a PNG of at most 256x256 into a Windows icon file (.ico), which
Windows (Vista and later) reads with the PNG inside as it is.
Usage: make_icon.py icon.png out.ico"""
import struct
import sys

png = open(sys.argv[1], 'rb').read()
if png[:8] != b'\x89PNG\r\n\x1a\n':
    sys.exit('not a PNG: ' + sys.argv[1])
width, height = struct.unpack('>II', png[16:24])
if width > 256 or height > 256:
    sys.exit('larger than 256x256: ' + sys.argv[1])
header = struct.pack('<HHH', 0, 1, 1)  # reserved, type icon, one image
entry = struct.pack('<BBBBHHII', width % 256, height % 256, 0, 0, 1, 32, len(png), 6 + 16)
with open(sys.argv[2], 'wb') as out:
    out.write(header + entry + png)
