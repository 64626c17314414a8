#!/usr/bin/env python3
"""Draws the tray controller's icons into this folder: PNG (RGBA) for the Qt
controller, ICO with several sizes for the Windows one.

The pictures are simple shapes drawn with 4x4 supersampling, so the script needs
nothing beyond Python itself. Run it after changing a picture and commit the PNGs.
"""
import math
import os
import struct
import zlib

SS = 4  # samples per pixel along each axis


def png(path, size, pixels):
    raw = b"".join(b"\x00" + bytes(pixels[y * size * 4:(y + 1) * size * 4]) for y in range(size))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def ico(path, images):
    """images: [(size, pixels)], each a 32-bit image with its alpha channel."""
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for size, pixels in images:
        # Rows bottom-up, BGRA, then the 1-bit mask (set where fully clear)
        # that systems without alpha fall back to; mask rows are padded to 4 bytes.
        xor = b"".join(bytes(pixels[(y * size + x) * 4 + i] for x in range(size) for i in (2, 1, 0, 3))
                       for y in reversed(range(size)))
        stride = (size + 31) // 32 * 4
        mask = b""
        for y in reversed(range(size)):
            bits = 0
            row = bytearray(stride)
            for x in range(size):
                if pixels[(y * size + x) * 4 + 3] == 0:
                    row[x // 8] |= 0x80 >> (x % 8)
            mask += bytes(row)
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        blob = header + xor + mask
        entries.append(struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs))


def render(size, shade):
    """shade(x, y) gives (r, g, b, a) or None for a point in [0,1) x [0,1)."""
    out = []
    for py in range(size):
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    c = shade((px + (sx + 0.5) / SS) / size, (py + (sy + 0.5) / SS) / size)
                    if c:
                        a = c[3] / 255.0
                        for i in range(3):
                            acc[i] += c[i] * a
                        acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            if alpha > 0:
                out += [round(acc[i] / acc[3]) for i in range(3)] + [round(alpha * 255)]
            else:
                out += [0, 0, 0, 0]
    return out


def disc(x, y, r=0.46):
    return math.hypot(x - 0.5, y - 0.5) <= r


def ring_disc(color, edge):
    def inner(x, y):
        d = math.hypot(x - 0.5, y - 0.5)
        if d > 0.47:
            return None
        return edge if d > 0.40 else color
    return inner


def start_icon(x, y):
    # Running: a green disc with a white play triangle.
    base = ring_disc((46, 160, 67, 255), (24, 100, 40, 255))(x, y)
    if base and 0.37 <= x <= 0.72:
        half = (0.72 - x) * 0.62
        if abs(y - 0.5) <= half:
            return (255, 255, 255, 255)
    return base


def stop_icon(x, y):
    # Stopped: a red disc with a white square.
    base = ring_disc((200, 52, 44, 255), (130, 30, 24, 255))(x, y)
    if base and 0.34 <= x <= 0.66 and 0.34 <= y <= 0.66:
        return (255, 255, 255, 255)
    return base


def main_icon(x, y):
    # The program: a blue disc with a white "V" and a small orange dot.
    base = ring_disc((38, 98, 190, 255), (22, 60, 125, 255))(x, y)
    if not base:
        return None
    # Two strokes from the top corners to the bottom middle.
    for x0 in (0.28, 0.72):
        x1, y0, y1 = 0.5, 0.27, 0.74
        t = (y - y0) / (y1 - y0)
        if 0 <= t <= 1:
            cx = x0 + (x1 - x0) * t
            if abs(x - cx) <= 0.065:
                return (255, 255, 255, 255)
    if math.hypot(x - 0.74, y - 0.74) <= 0.09:
        return (250, 170, 40, 255)
    return base


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    png(os.path.join(here, "start16.png"), 16, render(16, start_icon))
    png(os.path.join(here, "stop16.png"), 16, render(16, stop_icon))
    png(os.path.join(here, "main16.png"), 16, render(16, main_icon))
    png(os.path.join(here, "main32.png"), 32, render(32, main_icon))
    ico(os.path.join(here, "main.ico"), [(n, render(n, main_icon)) for n in (16, 32, 48)])
    ico(os.path.join(here, "start.ico"), [(n, render(n, start_icon)) for n in (16, 32)])
    ico(os.path.join(here, "stop.ico"), [(n, render(n, stop_icon)) for n in (16, 32)])


if __name__ == "__main__":
    main()
