#!/usr/bin/env python3
"""Checks the Windows icon file: its 13 images in their fixed order and bit depths, palette
pictures that still look like the true-colour ones, and masks that draw cleanly.

Usage: check_ico.py ICO [--icotool PATH] [--self-test]
  --icotool    also compare icoutils' listing of the file
  --self-test  also prove that damaged copies of the file are rejected
Works as well on an icon group taken out of an executable (wrestool -x -t 14 -n 128).
"""

import argparse
import struct
import subprocess
import sys

# (size, bits per pixel, stored as PNG)
LAYOUT = (
    [(s, 4, False) for s in (48, 32, 24, 16)]
    + [(s, 8, False) for s in (48, 32, 24, 16)]
    + [(256, 32, True)]
    + [(s, 32, False) for s in (48, 32, 24, 16)]
)

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# A palette picture may drift this far (mean per channel, 0..255) from the true-colour one.
MAX_DRIFT = {4: 24, 8: 8}


class IconError(Exception):
    pass


def row_bytes(width, bits):
    return (width * bits + 31) // 32 * 4


def decode_bitmap(data, size, bits):
    """The pixels of a DIB entry as rows of (r, g, b, a, masked)."""
    header, width, height, planes, bitcount, compression = struct.unpack_from("<IiiHHI", data, 0)
    clr_used = struct.unpack_from("<I", data, 32)[0]
    if header != 40:
        raise IconError(f"header of {header} bytes, not a BITMAPINFOHEADER")
    if (width, height) != (size, 2 * size):
        raise IconError(f"bitmap is {width} x {height}, expected {size} x {2 * size}")
    if (planes, bitcount, compression) != (1, bits, 0):
        raise IconError(f"planes {planes}, {bitcount} bpp, compression {compression}")
    colours = (clr_used or 1 << bits) if bits <= 8 else 0
    palette = [struct.unpack_from("<BBBx", data, 40 + 4 * i) for i in range(colours)]
    xor_at = 40 + 4 * colours
    xor_row, and_row = row_bytes(size, bits), row_bytes(size, 1)
    and_at = xor_at + xor_row * size
    if and_at + and_row * size != len(data):
        raise IconError(f"{len(data)} bytes where the bitmap needs {and_at + and_row * size}")
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        row = []
        for x in range(size):
            masked = data[and_at + y * and_row + x // 8] >> (7 - x % 8) & 1
            at = xor_at + y * xor_row
            if bits == 32:
                b, g, r, a = data[at + 4 * x : at + 4 * x + 4]
            else:
                if bits == 4:
                    index = data[at + x // 2] >> (0 if x % 2 else 4) & 0x0F
                else:
                    index = data[at + x]
                if index >= len(palette):
                    raise IconError(f"pixel ({x}, {size - 1 - y}) uses colour {index} of {len(palette)}")
                b, g, r = palette[index]
                a = 0 if masked else 255
            row.append((r, g, b, a, masked))
        rows.append(row)
    return rows


def check_png(data, size):
    if not data.startswith(PNG_SIGNATURE):
        raise IconError("not stored as PNG")
    length, kind = struct.unpack_from(">I4s", data, 8)
    if kind != b"IHDR" or length != 13:
        raise IconError("PNG without IHDR")
    width, height, depth, colour_type = struct.unpack_from(">IIBB", data, 16)
    if (width, height) != (size, size):
        raise IconError(f"PNG is {width} x {height}")
    if (depth, colour_type) != (8, 6):
        raise IconError(f"PNG is not 8-bit RGBA (bit depth {depth}, colour type {colour_type})")


def check_palette_picture(rows, bits):
    # Windows draws the mask with AND and the colours with XOR: a masked pixel that is not
    # black would tint whatever lies under the icon.
    opaque = 0
    for y, row in enumerate(rows):
        for x, (r, g, b, _, masked) in enumerate(row):
            if masked and (r, g, b) != (0, 0, 0):
                raise IconError(f"masked pixel ({x}, {y}) is not black")
            opaque += not masked
    if opaque == 0:
        raise IconError(f"{bits} bpp picture is fully transparent")
    if opaque == len(rows) ** 2:
        raise IconError(f"{bits} bpp picture lost its transparent corners")


def check_true_colour_picture(rows):
    if all(a == 0 for row in rows for (_, _, _, a, _) in row):
        raise IconError("alpha channel is empty, Windows would fall back to the mask")
    # Without alpha blending (Windows XP in 16-bit colour) only the mask shapes the icon.
    for y, row in enumerate(rows):
        for x, (_, _, _, a, masked) in enumerate(row):
            if (a == 0 and not masked) or (a == 255 and masked):
                raise IconError(f"mask disagrees with alpha {a} at ({x}, {y})")


def compare_pictures(palette_rows, true_rows, bits):
    """The reduced picture must still be the artwork: same shape, close colours."""
    size = len(true_rows)
    shape_errors = drift = shared = 0
    for prow, trow in zip(palette_rows, true_rows):
        for p, t in zip(prow, trow):
            p_opaque, t_opaque = not p[4], t[3] >= 128
            shape_errors += p_opaque != t_opaque
            if p_opaque and t[3] == 255:
                shared += 1
                drift += sum(abs(p[i] - t[i]) for i in range(3))
    if shape_errors > size:  # rounding of the soft edge moves a few pixels, not more
        raise IconError(f"{bits} bpp shape differs from the 32 bpp picture in {shape_errors} pixels")
    if shared == 0 or drift / (3 * shared) > MAX_DRIFT[bits]:
        raise IconError(f"{bits} bpp colours drift {drift / (3 * max(shared, 1)):.1f} from the 32 bpp picture")


def check_icon(data):
    if len(data) < 6:
        raise IconError("file too short")
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if (reserved, kind) != (0, 1):
        raise IconError(f"not an icon file (reserved {reserved}, type {kind})")
    if count != len(LAYOUT):
        raise IconError(f"{count} images, expected {len(LAYOUT)}")
    spans, pictures = [], {}
    for n, (size, bits, as_png) in enumerate(LAYOUT, 1):
        width, height, colours, reserved, planes, bitcount, length, offset = struct.unpack_from(
            "<BBBBHHII", data, 6 + 16 * n - 16)
        where = f"image {n} ({size} px, {bits} bpp)"
        try:
            if (width or 256, height or 256) != (size, size):
                raise IconError(f"directory says {width or 256} x {height or 256}")
            expected_colours = 1 << bits if bits < 8 else 0
            if (colours, reserved, planes, bitcount) != (expected_colours, 0, 1, bits):
                raise IconError(f"directory says {bitcount} bpp, {colours} colours, {planes} planes")
            if offset < 6 + 16 * count or offset + length > len(data):
                raise IconError(f"data at {offset}+{length} lies outside the file")
            spans.append((offset, offset + length))
            body = data[offset : offset + length]
            if as_png:
                check_png(body, size)
                continue
            if body.startswith(PNG_SIGNATURE):
                raise IconError("stored as PNG, which Windows XP cannot read")
            rows = decode_bitmap(body, size, bits)
            if bits == 32:
                check_true_colour_picture(rows)
            else:
                check_palette_picture(rows, bits)
            pictures[size, bits] = rows
        except (IconError, struct.error) as error:
            raise IconError(f"{where}: {error}") from None
    spans.sort()
    for (_, end), (start, _) in zip(spans, spans[1:]):
        if start < end:
            raise IconError("two images share bytes")
    for (size, bits), rows in pictures.items():
        if bits < 32:
            try:
                compare_pictures(rows, pictures[size, 32], bits)
            except IconError as error:
                raise IconError(f"{size} px: {error}") from None


def check_with_icotool(icotool, path):
    """icoutils reads the file the way the resource compiler will; its listing must agree."""
    listing = subprocess.run([icotool, "-l", path], check=True, capture_output=True, text=True).stdout
    expected = [
        f"--icon --index={n} --width={size} --height={size} --bit-depth={bits} "
        f"--palette-size={1 << bits if bits <= 8 else 0}"
        for n, (size, bits, _) in enumerate(LAYOUT, 1)
    ]
    if listing.split("\n")[: len(expected) + 1] != expected + [""]:
        raise IconError("icotool -l lists\n" + listing + "expected\n" + "\n".join(expected))


def damaged_copies(data):
    """Faults a broken build could make, each of which the check must catch."""
    def entry(n):
        return 6 + 16 * (n - 1)

    def image(n):
        length, offset = struct.unpack_from("<II", data, entry(n) + 8)
        return offset, length

    def patched(at, new):
        return data[:at] + new + data[at + len(new) :]

    swapped = bytearray(data)
    swapped[entry(1) : entry(1) + 16], swapped[entry(5) : entry(5) + 16] = (
        data[entry(5) : entry(5) + 16], data[entry(1) : entry(1) + 16])
    # The top-left pixel of the 16 px, 4 bpp picture is masked; give it a colour.
    offset_4, _ = image(4)
    palette = [data[offset_4 + 40 + 4 * i : offset_4 + 43 + 4 * i] for i in range(16)]
    top_left = offset_4 + 40 + 64 + row_bytes(16, 4) * 15
    tinted = bytearray(data)
    tinted[top_left] = (next(i for i, c in enumerate(palette) if c != bytes(3)) << 4) | data[top_left] & 0x0F
    offset_1, _ = image(1)
    bgr_swapped = bytearray(data)
    for i in range(16):
        at = offset_1 + 40 + 4 * i
        bgr_swapped[at], bgr_swapped[at + 2] = data[at + 2], data[at]
    offset_10, length_10 = image(10)
    no_alpha = bytearray(data)
    for at in range(offset_10 + 40 + 3, offset_10 + 40 + 48 * 48 * 4, 4):
        no_alpha[at] = 0
    offset_9, _ = image(9)
    no_mask = bytearray(data)
    mask_at = offset_1 + 40 + 64 + row_bytes(48, 4) * 48
    no_mask[mask_at : mask_at + row_bytes(48, 1) * 48] = bytes(row_bytes(48, 1) * 48)
    return [
        ("one image fewer", patched(4, struct.pack("<H", 12))),
        ("4 and 8 bpp entries swapped", bytes(swapped)),
        ("256 px image stored as a bitmap", patched(offset_9, b"\x28\x00\x00\x00")),
        ("8 bpp marked as 4 bpp", patched(entry(5) + 6, struct.pack("<H", 4))),
        ("palette colours in the wrong channel order", bytes(bgr_swapped)),
        ("masked pixel not black", bytes(tinted)),
        ("mask cleared", bytes(no_mask)),
        ("alpha channel dropped", bytes(no_alpha)),
        ("file cut short", data[: offset_10 + length_10 // 2]),
    ]


def self_test(data):
    failures = []
    for name, copy in damaged_copies(data):
        try:
            check_icon(copy)
            failures.append(name)
        except IconError:
            pass
    if failures:
        raise IconError("damaged copies passed the check: " + ", ".join(failures))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("ico")
    parser.add_argument("--icotool")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    with open(args.ico, "rb") as f:
        data = f.read()
    try:
        check_icon(data)
        if args.icotool:
            check_with_icotool(args.icotool, args.ico)
        if args.self_test:
            self_test(data)
    except IconError as error:
        print(f"{args.ico}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
