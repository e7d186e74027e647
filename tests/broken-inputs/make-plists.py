#!/usr/bin/env python3
"""Writes the hand-made property lists of the broken inputs that this script names.

Run from anywhere: python3 tests/broken-inputs/make-plists.py
plists/ holds files that must read as no dictionary; plists-with-unknown-values/ holds files
whose dictionary must be kept without the values the reader does not map.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def bplist(objects, top=0):
    """A binary property list of encoded objects, referenced by their index (one byte)."""
    out = bytearray(b"bplist00")
    offsets = []
    for encoded in objects:
        offsets.append(len(out))
        out += encoded
    offset_size = 1 if len(out) < 0x100 else 2 if len(out) < 0x10000 else 4
    table = len(out)
    for offset in offsets:
        out += offset.to_bytes(offset_size, "big")
    out += bytes(6) + bytes([offset_size, 1])
    out += struct.pack(">QQQ", len(objects), top, table)
    return bytes(out)


def marker(kind, count):
    if count < 15:
        return bytes([kind | count])
    return bytes([kind | 0x0F, 0x11]) + count.to_bytes(2, "big")


def ascii(text):
    return marker(0x50, len(text)) + text.encode("ascii")


def utf16(text):
    return marker(0x60, len(text)) + text.encode("utf-16-be")


def array(refs):
    return marker(0xA0, len(refs)) + bytes(refs)


def dictionary(keys, values):
    return marker(0xD0, len(keys)) + bytes(keys) + bytes(values)


def integer(value):
    return bytes([0x10]) + bytes([value])


def uid(value):
    return bytes([0x80, value])


TRUE = b"\x09"

XML_HEAD = (b'<?xml version="1.0" encoding="UTF-8"?>\n'
            b'<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
            b'"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0">\n')


def write(folder, name, data):
    path = os.path.join(HERE, folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# A key "a<U+0000>b" in UTF-16: libplist asserts on the key's length when it is read.
write("plists", "utf16-nul-key.plist", bplist([dictionary([1], [2]), utf16("a\0b"), TRUE]))

# The display name "Notes<U+0000>" in UTF-16: the same assertion, on a value.
write("plists", "utf16-nul-value.plist",
      bplist([dictionary([1], [2]), ascii("CFBundleDisplayName"), utf16("Notes\0")]))

# A NUL byte in an XML string value: libplist keeps it, and asserts when the value is read.
write("plists", "xml-nul-in-string.plist",
      XML_HEAD + b"<dict><key>CFBundleDisplayName</key><string>Notes\0</string></dict>\n"
      b"</plist>\n")

# "<array" and a NUL byte, 262144 times: libplist opens an array for each (its tag name ends
# at the NUL), and overflows the stack when it frees the nesting.
write("plists", "xml-nul-after-array-tag.plist", XML_HEAD + b"<array\0>" * 262144)

# An array tag whose quoted attribute holds the start of a comment, then 262144 plain array
# tags: libplist skips quoted text inside a tag, so all of them nest; a scan that does not would
# take the rest of the file for a comment.
write("plists", "xml-quote-hides-arrays.plist",
      XML_HEAD + b'<array x="><!--">' + b"<array>" * 262144)

# Each array holds fourteen references to the next: libplist copies the innermost `true`
# 14^8 (1.5 billion) times.
levels, fan = 8, 14
objects = [dictionary([1], [2]), ascii("CFBundleDisplayName")]
for level in range(levels):
    objects.append(array([len(objects) + 1] * fan))
objects.append(TRUE)
write("plists", "shared-references.plist", bplist(objects))

# A string of 250000 entities: libplist moves the rest of the text once per entity it decodes,
# so the work grows with the square of the string (seconds for this megabyte).
write("plists", "xml-entity-flood.plist",
      XML_HEAD + b"<dict><key>CFBundleDisplayName</key><string>" + b"&lt;" * 250000 +
      b"</string></dict></plist>\n")

# 16384 keys that all land in one bucket of libplist's dictionary hash table ("Bz" and "CY"
# hash alike), so that each insertion compares the new key with all before it.
keys = [b""]
for _ in range(14):
    keys = [k + half for k in keys for half in (b"Bz", b"CY")]
write("plists", "xml-colliding-keys.plist",
      XML_HEAD + b"<dict>" + b"".join(b"<key>" + k + b"</key><true/>" for k in keys) +
      b"</dict></plist>\n")

# A good dictionary with UIDs among its values: it reads without them.
write("plists-with-unknown-values", "uid-values.plist", bplist([
    dictionary([1, 2, 3, 4, 5], [6, 7, 8, 9, 10]),
    ascii("CFBundleDisplayName"), ascii("CFBundleExecutable"), ascii("kGetApplicationNames"),
    ascii("$top"), ascii("UIDeviceFamily"),
    ascii("Notes"), ascii("Notes"), TRUE, uid(1),
    array([11, 12, 13]),
    integer(1), uid(2), integer(2),
]))
