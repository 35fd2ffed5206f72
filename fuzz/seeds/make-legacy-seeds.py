#!/usr/bin/env python3
"""Writes small seed files for the fuzz targets of formats no common tool
writes (or writes only large): each variant the readers know, built from the
formats' published layouts. Run from the repository root:
    python3 fuzz/seeds/make-legacy-seeds.py fuzz/seeds
"""
import os
import struct
import sys
import zlib

out = sys.argv[1] if len(sys.argv) > 1 else "fuzz/seeds"
W, H = 7, 5
# The test pattern: pixel (x, y) = (x*7+y, x*3+y*5, x+y*11) mod 256.
PIX = [[((x * 7 + y) % 256, (x * 3 + y * 5) % 256, (x + y * 11) % 256) for x in range(W)] for y in range(H)]
IDX = [[(x + y * W) % 16 for x in range(W)] for y in range(H)]


def put(target, name, data):
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- EPS ------------------------------------------------------------------
ps = (b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 8\n%%EndComments\n"
      b"1 0 0 setrgbcolor 0 0 5 8 rectfill 0 0 1 setrgbcolor 5 0 5 8 rectfill\n%%EOF\n")
put("legacy_eps", "plain.eps", ps)
put("legacy_eps", "prolog.eps", b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 4 4\n%%BeginProlog\n"
    b"/b { 0 0 4 4 rectfill } def\n%%EndProlog\n0.5 setgray b\n%%Trailer\n%%EOF\n")
put("legacy_eps", "atend.eps", b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n0 0 1 setrgbcolor 0 0 3 3 rectfill\n"
    b"%%Trailer\n%%BoundingBox: 0 0 3 3\n%%EOF\n")


def tiff_rgb(w, h):
    rows = b"".join(bytes(c for px in row for c in px) for row in PIX)[: w * h * 3]
    entries = [(256, 3, 1, w), (257, 3, 1, h), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 2),
               (273, 4, 1, 0), (277, 3, 1, 3), (278, 3, 1, h), (279, 4, 1, len(rows))]
    ifd_at = 8
    data_at = ifd_at + 2 + 12 * len(entries) + 4
    ifd = struct.pack("<H", len(entries))
    for tag, typ, count, value in entries:
        if tag == 273:
            value = data_at
        ifd += struct.pack("<HHI", tag, typ, count) + (struct.pack("<HH", value, 0) if typ == 3 else struct.pack("<I", value))
    return b"II*\0" + struct.pack("<I", ifd_at) + ifd + b"\0\0\0\0" + rows


def wmf_records(records, w=10, h=8, placeable=True):
    body = b"".join(struct.pack("<IH", 3 + len(words), fn) + b"".join(struct.pack("<H", v & 0xFFFF) for v in words)
                    for fn, words in records)
    body = struct.pack("<IHhh", 5, 0x020B, 0, 0) + struct.pack("<IHhh", 5, 0x020C, h, w) + body
    body += struct.pack("<IH", 3, 0)
    head = struct.pack("<HHHIHIH", 1, 9, 0x300, (18 + len(body)) // 2, 4, 7, 0)
    pre = b""
    if placeable:
        pre = struct.pack("<IHhhhhHIH", 0x9AC6CDD7, 0, 0, 0, w, h, 96, 0, 0)
    return pre + head + body


wmf = wmf_records([(0x02FC, [0, 0x00FF, 0, 0]), (0x012D, [0]), (0x041B, [6, 8, 1, 1]),
                   (0x02FA, [0, 1, 0, 0xFF00, 0]), (0x012D, [1]), (0x0214, [0, 0]), (0x0213, [8, 10]),
                   (0x0418, [7, 9, 2, 2]), (0x081A, [4, 0, 0, 10, 8, 10, 0, 0]), (0x0104, [6]),
                   (0x0324, [3, 0, 0, 9, 0, 4, 7]), (0x01F0, [0])])
put("legacy_wmf", "placeable.wmf", wmf)
put("legacy_wmf", "plain.wmf", wmf_records([(0x02FC, [0, 0x00FF, 0, 0]), (0x012D, [0]), (0x041B, [6, 8, 1, 1])],
                                           placeable=False))
ps_dos = ps
preview = tiff_rgb(W, H)
dos = struct.pack("<4sIIIIIIH", b"\xC5\xD0\xD3\xC6", 30, len(ps_dos), 0, 0, 30 + len(ps_dos), len(preview), 0xFFFF)
put("legacy_eps", "dos-tiff.eps", dos + ps_dos + preview)
small_wmf = wmf_records([(0x02FC, [0, 0x00FF, 0, 0]), (0x012D, [0]), (0x041B, [6, 8, 1, 1])], placeable=False)
dos = struct.pack("<4sIIIIIIH", b"\xC5\xD0\xD3\xC6", 30, len(ps_dos), 30 + len(ps_dos), len(small_wmf), 0, 0, 0xFFFF)
put("legacy_eps", "dos-wmf.eps", dos + ps_dos + small_wmf)


# --- EMF ------------------------------------------------------------------
def emf(records):
    body = b"".join(struct.pack("<II", t, 8 + 4 * len(v)) + b"".join(struct.pack("<i", x) for x in v) for t, v in records)
    body += struct.pack("<IIIII", 14, 20, 0, 0, 20)
    head = struct.pack("<II4i4i", 1, 88, 0, 0, 99, 99, 0, 0, 1000, 800)
    head += struct.pack("<IIIIHHIII", 0x464D4520, 0x10000, 0, len(records) + 1, 1, 0, 0, 0, 0)
    head += struct.pack("<4i", 100, 100, 100, 100)
    size = len(head) + len(body)
    head = head[:48] + struct.pack("<I", size) + head[52:]
    return head + body


put("legacy_emf", "shapes.emf", emf([(39, [1, 0, 0x0000FF, 0]), (37, [1]), (43, [10, 10, 90, 90]),
                                     (38, [2, 0, 1, 0, 0x00FF00]), (37, [2]), (27, [0, 0]), (54, [99, 99]),
                                     (42, [20, 20, 60, 60]), (33, []), (30, [0, 0, 50, 50]), (34, [-1]),
                                     (59, []), (27, [5, 5]), (54, [40, 5]), (54, [5, 40]), (61, []), (60, []),
                                     (62, [0, 0, 99, 99])]))
put("legacy_emf", "mapping.emf", emf([(17, [8]), (9, [100, 100]), (11, [50, 50]), (39, [1, 0, 0xFF0000, 0]),
                                      (37, [1]), (43, [0, 0, 100, 100])]))


# --- PSP ------------------------------------------------------------------
def block(i, body, major=5, initial=0):
    if major < 4:
        return b"~BK\0" + struct.pack("<HII", i, initial, len(body)) + body
    return b"~BK\0" + struct.pack("<HI", i, len(body)) + body


def rle_psp(data):
    outb = b""
    i = 0
    while i < len(data):
        n = min(128, len(data) - i)
        outb += bytes([n]) + data[i:i + n]
        i += n
    return outb


def psp(compression, depth=24, composite=False):
    def pack(plane):
        return {0: plane, 1: rle_psp(plane), 2: zlib.compress(plane)}[compression]
    attrs = struct.pack("<I", 46) + struct.pack("<ii", W, H) + struct.pack("<dB", 72.0, 1)
    attrs += struct.pack("<HHHI", compression, depth, 1, 1 << min(depth, 24)) + b"\0" + struct.pack("<IH", 1, 1) + b"\0" * 4
    if depth == 24:
        planes = [(t, bytes(PIX[y][x][c] for y in range(H) for x in range(W))) for t, c in ((1, 0), (2, 1), (3, 2))]
    else:
        row = (W * depth + 31) // 32 * 4
        rows = b""
        for y in range(H):
            bits = 0
            val = 0
            r = b""
            for x in range(W):
                val = (val << depth) | (IDX[y][x] & ((1 << depth) - 1))
                bits += depth
                if bits == 8:
                    r += bytes([val]); bits = 0; val = 0
            if bits:
                r += bytes([val << (8 - bits)])
            rows += r.ljust(row, b"\0")
        planes = [(0, rows)]
    channels = b"".join(block(5, struct.pack("<IIIHH", 16, len(pack(p)), len(p), 0, t) + pack(p)) for t, p in planes)
    palette = b""
    if depth < 24:
        palette = block(2, struct.pack("<II", 8, 16) + b"".join(bytes([i * 16, 255 - i * 16, i * 8, 0]) for i in range(16)))
    name = b"Layer"
    layer = struct.pack("<I", 4 + 2 + len(name) + 1 + 16 + 16 + 3) + struct.pack("<H", len(name)) + name + bytes([1])
    layer += struct.pack("<4i", 0, 0, W, H) + struct.pack("<4i", 0, 0, W, H) + bytes([255, 0, 1])
    layer += struct.pack("<IHH", 8, 1, len(planes))
    body = block(0, attrs) + palette
    if composite:
        cattrs = struct.pack("<I", 24) + struct.pack("<iiHHHIH", W, H, depth, compression, 1, 1 << min(depth, 24), 0)
        cimage = struct.pack("<I", 8) + struct.pack("<HH", 1, len(planes)) + channels
        body += block(16, struct.pack("<II", 8, 1) + block(17, cattrs) + block(9, cimage))
    body += block(3, block(4, layer + channels))
    return b"Paint Shop Pro Image File\n\x1a".ljust(32, b"\0") + struct.pack("<HH", 5, 0) + body


for c, name in ((0, "raw"), (1, "rle"), (2, "zlib")):
    put("legacy_psp", name + "24.psp", psp(c))
put("legacy_psp", "rle8.psp", psp(1, 8))
put("legacy_psp", "raw4.psp", psp(0, 4))
put("legacy_psp", "raw1.psp", psp(0, 1))
put("legacy_psp", "composite.psp", psp(2, 24, True))


# --- Autodesk ---------------------------------------------------------------
pal6 = b"".join(bytes([i % 64, (i * 3) % 64, (i * 5) % 64]) for i in range(256))
pixels = bytes(IDX[y][x] for y in range(H) for x in range(W))
put("legacy_autodesk", "animator.pic", struct.pack("<HHHhhBBI", 0x9119, W, H, 0, 0, 8, 0, len(pixels)).ljust(32, b"\0") + pal6 + pixels)
pro_blocks = struct.pack("<IHH", 6 + 2 + 768, 0, 0) + b"".join(bytes([i, 255 - i, i // 2]) for i in range(256))
pro_blocks += struct.pack("<IH", 6 + len(pixels), 1) + pixels
pro = struct.pack("<IHHHhhIB", 64 + len(pro_blocks), 0x9500, W, H, 0, 0, 0, 8).ljust(64, b"\0") + pro_blocks
put("legacy_autodesk", "pro.pic", pro)
# An FLC cel: colour chunk (4) then a byte-run chunk (15).
colour = struct.pack("<HBB", 1, 0, 0) + b"".join(bytes([i, i, 255 - i]) for i in range(256))
colour_chunk = struct.pack("<IH", 6 + len(colour), 4) + colour
runs = b""
for y in range(H):
    row = bytes([1]) + bytes([256 - W]) + bytes(IDX[y])
    runs += row
brun = struct.pack("<IH", 6 + len(runs), 15) + runs
frame_body = colour_chunk + brun
frame = struct.pack("<IHH", 16 + len(frame_body), 0xF1FA, 2).ljust(16, b"\0") + frame_body
flc = struct.pack("<IHHHHHH", 128 + len(frame), 0xAF12, 1, W, H, 8, 0).ljust(128, b"\0") + frame
put("legacy_autodesk", "cel.cel", flc)


# --- Dr. Halo ---------------------------------------------------------------
cut = struct.pack("<HHH", W, H, 0)
for y in range(H):
    row = bytes([0x80 | 3, IDX[y][0]]) + bytes([W - 3]) + bytes(IDX[y][3:]) + b"\0"
    cut += struct.pack("<H", len(row)) + row
put("legacy_cut", "plain.cut", cut)


# --- RLA --------------------------------------------------------------------
def rla_rle(values):
    outb = b""
    i = 0
    while i < len(values):
        n = min(128, len(values) - i)
        outb += struct.pack("b", -n) + bytes(values[i:i + n])
        i += n
    return outb


def rla(matte):
    head = struct.pack(">hhhh", 0, W - 1, 0, H - 1) + struct.pack(">hhhh", 0, W - 1, 0, H - 1)
    head += struct.pack(">hhhhhH", 0, 0, 3, 1 if matte else 0, 0, 0xFFFE)  # frame, storage, counts, revision
    head = bytearray(head.ljust(740, b"\0"))
    struct.pack_into(">hhh", head, 658, 8, 8, 8)  # bits of colour, matte and auxiliary channels
    rows_at = 740 + 4 * H
    data = b""
    offsets = []
    for y in reversed(range(H)):
        offsets.append(rows_at + len(data))
        for c in range(3 + (1 if matte else 0)):
            vals = [PIX[y][x][c] if c < 3 else 255 for x in range(W)]
            enc = rla_rle(vals)
            data += struct.pack(">H", len(enc)) + enc
    return bytes(head) + b"".join(struct.pack(">I", o) for o in reversed(offsets)) + data


put("legacy_rla", "rgb.rla", rla(False))
put("legacy_rla", "rgba.rla", rla(True))
print("ok")
