#!/usr/bin/env python3
"""Builds the Windows application icon (.ico) from the page's icon.png.

Usage: make_ico.py SOURCE.png OUT.ico

Writes one PNG-compressed image per size (16, 32, 48, 64, 128 and 256
pixels), scaled from the source by area averaging. Needs nothing beyond the
Python standard library, so every build machine can run it. When the source
does not exist yet, a plain placeholder picture stands in for it.
"""
import os
import struct
import sys
import zlib

SIZES = (16, 32, 48, 64, 128, 256)


def read_png(path):
    """Returns (width, height, rows of RGBA byte values)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file: " + path)
    pos, idat, palette, trns = 8, b"", None, None
    width = height = depth = ctype = interlace = 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if depth != 8 or interlace != 0:
        raise ValueError("only 8-bit non-interlaced PNG pictures are supported")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        ftype = raw[i]
        line = bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = prev[x]
            c = prev[x - channels] if x >= channels else 0
            if ftype == 1:
                line[x] = (line[x] + a) & 255
            elif ftype == 2:
                line[x] = (line[x] + b) & 255
            elif ftype == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 255
        prev = line
        out = []
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            if ctype == 6:
                out.append(tuple(px))
            elif ctype == 2:
                out.append((px[0], px[1], px[2], 255))
            elif ctype == 0:
                out.append((px[0], px[0], px[0], 255))
            elif ctype == 4:
                out.append((px[0], px[0], px[0], px[1]))
            else:
                k = px[0]
                alpha = trns[k] if trns is not None and k < len(trns) else 255
                out.append((palette[3 * k], palette[3 * k + 1], palette[3 * k + 2], alpha))
        rows.append(out)
    return width, height, rows


def placeholder(size=256):
    """A rounded teal square with a lighter ring: stands in until the artwork exists."""
    rows = []
    r = size * 0.18
    for y in range(size):
        row = []
        for x in range(size):
            dx = max(r - x, 0, x - (size - 1 - r))
            dy = max(r - y, 0, y - (size - 1 - r))
            inside = dx * dx + dy * dy <= r * r
            cx, cy = x - size / 2, y - size / 2
            ring = abs((cx * cx + cy * cy) ** 0.5 - size * 0.28) < size * 0.05
            if not inside:
                row.append((0, 0, 0, 0))
            elif ring:
                row.append((200, 245, 240, 255))
            else:
                row.append((20, 110, 120, 255))
        rows.append(row)
    return size, size, rows


def scale(width, height, rows, size):
    """Area-averaged scaling with premultiplied alpha (no dark fringes)."""
    out = []
    for oy in range(size):
        y0, y1 = oy * height / size, (oy + 1) * height / size
        row = []
        for ox in range(size):
            x0, x1 = ox * width / size, (ox + 1) * width / size
            acc = [0.0, 0.0, 0.0, 0.0]
            total = 0.0
            y = int(y0)
            while y < y1 and y < height:
                wy = min(y + 1, y1) - max(y, y0)
                x = int(x0)
                while x < x1 and x < width:
                    w = wy * (min(x + 1, x1) - max(x, x0))
                    r, g, b, a = rows[y][x]
                    acc[0] += r * a * w
                    acc[1] += g * a * w
                    acc[2] += b * a * w
                    acc[3] += a * w
                    total += w
                    x += 1
                y += 1
            alpha = acc[3] / total if total else 0
            if acc[3] > 0:
                px = tuple(min(255, int(round(acc[i] / acc[3]))) for i in range(3))
            else:
                px = (0, 0, 0)
            row.append(px + (min(255, int(round(alpha))),))
        out.append(row)
    return out


def write_png(size, rows):
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, target = sys.argv[1], sys.argv[2]
    width, height, rows = read_png(source) if os.path.exists(source) else placeholder()
    images = [write_png(s, scale(width, height, rows, s)) for s in SIZES]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for s, png in zip(SIZES, images):
        dim = 0 if s >= 256 else s
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset + len(blobs))
        blobs += png
    tmp = target + ".tmp"
    with open(tmp, "wb") as f:
        f.write(header + entries + blobs)
    os.replace(tmp, target)


if __name__ == "__main__":
    main()
