#!/usr/bin/env python3
"""Checks of the built GetQuarnMusicFile.exe, or with --console of quarn-resolve.exe: PE
header fields, the import table, and the resources (version record, manifest, strings;
the window's dialog template and icon group). With --satellite, of an English satellite
library (GetQuarnMusicFileENU.dll): resources only, all in US English, the window's
template and icon group, and the English edition of the framework's strings.

usage: check_exe.py [--console | --satellite] EXE ALLOWED_IMPORTS FRAMEWORK_STRINGS_INC [OBJDUMP]
Prints one line per failed check and exits non-zero when any failed."""
import re
import struct
import subprocess
import sys

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


class Pe:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        self.machine, nsections, _, _, _, opt_size, self.characteristics = struct.unpack_from("<HHIIIHH", data, pe + 4)
        opt = pe + 24
        self.magic = struct.unpack_from("<H", data, opt)[0]
        self.subsystem_version = struct.unpack_from("<HH", data, opt + 48)
        self.subsystem, self.dll_characteristics = struct.unpack_from("<HH", data, opt + 68)
        dirs = opt + (96 if self.magic == 0x10B else 112)
        self.directories = [struct.unpack_from("<II", data, dirs + 8 * i) for i in range(16)]
        self.sections = []
        for i in range(nsections):
            s = opt + opt_size + 40 * i
            name = data[s:s + 8].rstrip(b"\0").decode()
            vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", data, s + 8)
            self.sections.append((name, va, max(vsize, rawsize), rawptr))

    def offset(self, rva):
        for _, va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError("rva %#x outside every section" % rva)

    def cstring(self, rva):
        off = self.offset(rva)
        return self.data[off:self.data.index(b"\0", off)].decode("latin-1")

    def imports(self):
        rva, _ = self.directories[1]
        result = []
        width = 4 if self.magic == 0x10B else 8
        ordinal_flag = 1 << (8 * width - 1)
        while True:
            lookup, _, _, name, first_thunk = struct.unpack_from("<IIIII", self.data, self.offset(rva))
            if name == 0:
                return result
            dll = self.cstring(name).lower()
            thunk = lookup or first_thunk
            while True:
                entry = struct.unpack_from("<I" if width == 4 else "<Q", self.data, self.offset(thunk))[0]
                if entry == 0:
                    break
                result.append("%s!%s" % (dll, "#%d" % (entry & 0xFFFF) if entry & ordinal_flag
                                          else self.cstring((entry & 0x7FFFFFFF) + 2)))
                thunk += width
            rva += 20

    def resources(self):
        """{(type, name, language): bytes}; ids as ints, names as strings."""
        base_rva, _ = self.directories[2]
        base = self.offset(base_rva)
        found = {}

        def label(value):
            if value & 0x80000000:
                off = base + (value & 0x7FFFFFFF)
                n = struct.unpack_from("<H", self.data, off)[0]
                return self.data[off + 2:off + 2 + 2 * n].decode("utf-16-le")
            return value

        def walk(off, path):
            named, ids = struct.unpack_from("<HH", self.data, off + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, off + 16 + 8 * i)
                if target & 0x80000000:
                    walk(base + (target & 0x7FFFFFFF), path + [label(name)])
                else:
                    rva, size = struct.unpack_from("<II", self.data, base + target)
                    start = self.offset(rva)
                    found[tuple(path + [label(name)])] = self.data[start:start + size]

        walk(base, [])
        return found


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


CHINESE = ("获取Quarn音乐文件：By Orvik Peldra", "网页URL：", "音乐URL：", "读取URL")
ENGLISH = ("Get Quarn Music File: By Orvik Peldra", "Page:", "Music:", "Read URL")


def expected_dialog(texts):
    """The main window's template (RT_DIALOG 102) in the extended format, with the
    caption, the two labels and the button's text of one edition."""
    caption, page_label, media_label, button = texts
    out = struct.pack("<HHIIIHhhhh", 1, 0xFFFF, 0, 0x00040000, 0x90CA00C8, 5, 0, 0, 268, 50)
    out += b"\0\0" + b"\0\0" + utf16z(caption)
    out += struct.pack("<HHBB", 9, 0, 0, 1) + utf16z("MS Shell Dlg")
    items = [
        (1000, 0x81, "", 51, 8, 159, 14, 0x50810080),
        (-1, 0x82, page_label, 14, 11, 34, 8, 0x50020000),
        (1001, 0x81, "", 51, 27, 159, 14, 0x50810080),
        (-1, 0x82, media_label, 15, 30, 34, 8, 0x50020000),
        (1002, 0x80, button, 211, 17, 50, 14, 0x50010000),
    ]
    for ident, atom, text, x, y, cx, cy, style in items:
        out += b"\0" * (-len(out) % 4)
        out += struct.pack("<IIIhhhhi", 0, 0, style, x, y, cx, cy, ident)
        out += struct.pack("<HH", 0xFFFF, atom) + utf16z(text) + b"\0\0"
    return out


def version_strings(block):
    """(fixed file info fields, [(key, value) of each string table], translation)."""
    def node(off):
        length, value_length, kind = struct.unpack_from("<HHH", block, off)
        end_key = off + 6
        while block[end_key:end_key + 2] != b"\0\0":
            end_key += 2
        key = block[off + 6:end_key].decode("utf-16-le")
        value_off = (end_key + 2 + 3) & ~3
        return off, length, value_length, kind, key, value_off

    def children(start, end):
        off = (start + 3) & ~3
        while off < end:
            yield node(off)
            length = struct.unpack_from("<H", block, off)[0]
            off = (off + length + 3) & ~3

    root = node(0)
    fixed = struct.unpack_from("<13I", block, root[5])
    strings, translation = {}, None
    for child in children(root[5] + root[2], root[1]):
        if child[4] == "StringFileInfo":
            for table in children(child[5], child[0] + child[1]):
                entries = []
                for entry in children(table[5], table[0] + table[1]):
                    value = block[entry[5]:entry[5] + 2 * entry[2]].decode("utf-16-le").rstrip("\0")
                    entries.append((entry[4], value))
                strings[table[4]] = entries
        elif child[4] == "VarFileInfo":
            for var in children(child[5], child[0] + child[1]):
                translation = struct.unpack_from("<HH", block, var[5])
    return fixed, strings, translation


def string_table(resources, language):
    strings = {}
    for (kind, block_id, lang), data in resources.items():
        if kind != 6 or lang != language:
            continue
        off = 0
        for i in range(16):
            n = struct.unpack_from("<H", data, off)[0]
            if n:
                strings[(block_id - 1) * 16 + i] = data[off + 2:off + 2 + 2 * n].decode("utf-16-le")
            off += 2 + 2 * n
    return strings


def check_icon_group(res, language):
    group = res.get((14, 128, language), b"")
    check(len(group) >= 6, "no icon group 128")
    if len(group) < 6:
        return
    count = struct.unpack_from("<H", group, 4)[0]
    entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
    order = [(e[0] or 256, e[5]) for e in entries]
    check(order == [(48, 4), (32, 4), (24, 4), (16, 4), (48, 8), (32, 8), (24, 8), (16, 8), (256, 32),
                    (48, 32), (32, 32), (24, 32), (16, 32)], "icon group images %s" % order)
    for e in entries:
        image = res.get((3, e[7], language), b"")
        check(len(image) == e[6], "icon image %d missing or of another size" % e[7])
        if (e[0] or 256) == 256:
            check(image.startswith(b"\x89PNG"), "the 256-pixel image is not PNG")
        else:
            header = struct.unpack_from("<IiiHH", image, 0) if len(image) >= 16 else (0, 0, 0, 0, 0)
            check(header[1] == (e[0] or 256) and header[4] == e[5],
                  "icon image %d is %dx? at %d bits" % (e[7], header[1], header[4]))


def framework_strings(strings_inc):
    """[(id, Chinese text, English text)] of FrameworkStrings.inc."""
    return [(int(ident, 16), text, english) for ident, text, english in
            re.findall(r'AFX_STRING\((0x[0-9A-Fa-f]+), "([^"]*)", "([^"]*)"\)', open(strings_inc, encoding="utf-8").read())]


def check_satellite(dll, strings_inc):
    pe = Pe(open(dll, "rb").read())
    check(pe.machine == 0x14C, "machine %#x, not i386" % pe.machine)
    check(pe.characteristics & 0x2000, "not a DLL")
    check(pe.directories[1][1] == 0 or not pe.imports(), "a resource library imports %s" % pe.imports())
    res = pe.resources()
    check(set(k[2] for k in res) == {0x409}, "resources outside language 0x0409: %s" %
          sorted(set(k for k in res if k[2] != 0x409)))
    check(res.get((5, 102, 0x409)) == expected_dialog(ENGLISH), "dialog 102 differs from the English template")
    check_icon_group(res, 0x409)
    strings = string_table(res, 0x409)
    for ident, _, english in framework_strings(strings_inc):
        check(strings.get(ident) == english, "string %#x is %r" % (ident, strings.get(ident)))
    fixed, versions, translation = version_strings(res.get((16, 1, 0x409), b"\0" * 64))
    check(fixed[9] == 2, "file type %d, not VFT_DLL" % fixed[9])
    check(list(versions) == ["040904B0"], "version string tables %s" % list(versions))
    check(translation == (0x0409, 1200), "translation %s" % (translation,))
    check((24, 1, 1033) not in res and (24, 2, 1033) not in res, "a resource library with a manifest")


def report(path):
    for failure in failures:
        print("FAIL:", failure)
    print("%d checks failed" % len(failures) if failures else "all checks of %s passed" % path)
    return 1 if failures else 0


def main():
    args = sys.argv[1:]
    console = args[:1] == ["--console"]
    satellite = args[:1] == ["--satellite"]
    if console or satellite:
        args = args[1:]
    exe, allowed_path, strings_inc = args[:3]
    if satellite:
        check_satellite(exe, strings_inc)
        return report(exe)
    objdump = args[3] if len(args) > 3 else None
    program = "quarn-resolve" if console else "GetQuarnMusicFile"
    subsystem, subsystem_name = (3, "the console") if console else (2, "the GUI")
    pe = Pe(open(exe, "rb").read())

    check(pe.machine == 0x14C, "machine %#x, not i386" % pe.machine)
    check(pe.magic == 0x10B, "optional header magic %#x, not PE32" % pe.magic)
    check(pe.subsystem == subsystem, "subsystem %d, not %s (%d)" % (pe.subsystem, subsystem_name, subsystem))
    check(pe.subsystem_version == (5, 1), "subsystem version %d.%d, not 5.1" % pe.subsystem_version)
    check(pe.dll_characteristics == 0x8140, "DllCharacteristics %#06x, not 0x8140" % pe.dll_characteristics)
    check(pe.directories[5][1] != 0, "no base relocations: the image cannot move")

    if objdump:
        dump = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
        check(re.search(r"^DllCharacteristics\s+0*8140$", dump, re.M), "objdump: DllCharacteristics not 8140")
        check(re.search(r"^Subsystem\s+0*%d\s" % subsystem, dump, re.M), "objdump: subsystem not " + subsystem_name)
        check(re.search(r"^MajorSubsystemVersion\s+5$", dump, re.M) and
              re.search(r"^MinorSubsystemVersion\s+1$", dump, re.M), "objdump: subsystem version not 5.1")

    allowed = {line.strip().lower() for line in open(allowed_path, encoding="utf-8")
               if line.strip() and not line.startswith("#")}
    for name in pe.imports():
        check(name.lower() in allowed, "import %s is not known to exist on Windows XP" % name)

    res = pe.resources()
    # The console program's English catalog (po/en.po compiled) is English, as its
    # manifest is neutral English.
    catalog_key = (10, "QUARN_CATALOG_EN", 0x409)
    catalog = res.pop(catalog_key, None)
    if console:
        check(catalog is not None and catalog[:4] == b"\xde\x12\x04\x95", "no English message catalog")
    else:
        check(catalog is None, "the window program carries the command line's catalog")
    check(set(k[2] for k in res if k[0] != 24) == {0x804}, "resources outside language 0x0804: %s" %
          sorted(set(k for k in res if k[0] != 24 and k[2] != 0x804)))
    if not console:
        check(res.get((5, 102, 0x804)) == expected_dialog(CHINESE), "dialog 102 differs from the template")

    fixed, strings, translation = version_strings(res.get((16, 1, 0x804), b"\0" * 64))
    check(fixed[0] == 0xFEEF04BD, "version record has no fixed part")
    check(fixed[2:6] == (0x00010000, 0x00000001, 0x00010000, 0x00000001), "file or product version not 1.0.0.1")
    check(fixed[6:13] == (0x3F, 0, 0x40004, 1, 0, 0, 0), "fixed version fields %s" % (fixed[6:13],))
    check(strings == {"080404B0": [("FileDescription", program), ("FileVersion", "1.0.0.1"),
                                   ("InternalName", program + ".exe"),
                                   ("OriginalFilename", program + ".exe"), ("ProductVersion", "1.0.0.1")]},
          "version strings %s" % strings)
    check(translation == (0x0804, 1200), "translation %s" % (translation,))

    manifest = res.get((24, 1, 1033), b"")
    check(manifest.startswith(b"\xef\xbb\xbf<?xml"), "manifest is not UTF-8 XML with a byte-order mark")
    text = manifest.decode("utf-8-sig", "replace")
    check('standalone="yes"' in text and 'manifestVersion="1.0"' in text, "manifest header")
    check(re.search(r'requestedExecutionLevel\s+level="asInvoker"\s+uiAccess="false"', text), "execution level")
    if not console:
        check(re.search(r"<dpiAware[^>]*>true</dpiAware>", text), "manifest does not declare dpiAware true")
    check("dependency" not in text and "Common-Controls" not in text, "manifest depends on an assembly")

    if not console:
        check_icon_group(res, 0x804)

    strings = string_table(res, 0x804)
    for ident, text, _ in framework_strings(strings_inc):
        check(strings.get(ident) == text, "string %#x is %r" % (ident, strings.get(ident)))
    check(0xE000 not in strings, "the resources hold an application title")
    return report(exe)


if __name__ == "__main__":
    sys.exit(main())
