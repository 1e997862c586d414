#!/usr/bin/python3
"""Draws the pictures that ship in resources/: the five flag pictures, the program icon and the
header logo. Shapes are described geometrically and rendered with 8 x 8 supersampling, so edges
are smooth at every size and the output does not depend on fonts installed on the machine.

Run with Debian's python3 and numpy; the output is committed, the build does not run this:

    /usr/bin/python3 tools/resources/draw_resources.py [output folder, default resources/]
"""

import os
import struct
import sys
import zlib

import numpy as np

SUPERSAMPLE = 8

GREEN = (0x1D, 0x9B, 0x67)
GREEN_LIGHT = (0x2C, 0xC2, 0x85)
GREEN_DARK = (0x16, 0x80, 0x57)
INK = (0xF4, 0xF7, 0xFB)
NIGHT = (0x0F, 0x12, 0x18)


# --- rendering -------------------------------------------------------------------------------

class Canvas:
    """An RGBA picture painted in supersampled coordinates: x and y run from 0 to width and
    height in output pixels, y downwards; shapes are functions of (x, y) arrays."""

    def __init__(self, width, height, background=(0, 0, 0, 0)):
        self.width, self.height = width, height
        s = SUPERSAMPLE
        offsets = (np.arange(width * s) + 0.5) / s
        self.x, self.y = np.meshgrid(offsets, (np.arange(height * s) + 0.5) / s)
        self.rgba = np.empty((height * s, width * s, 4), dtype=np.float64)
        self.rgba[...] = np.array(background, dtype=np.float64) / 255.0

    def fill(self, mask, colour, alpha=1.0):
        """Paints colour (RGB bytes, or an array of per-sample RGB in 0..1) over the samples in
        mask, source-over."""
        a = np.where(mask, alpha, 0.0)[..., None]
        rgb = np.asarray(colour, dtype=np.float64)
        if rgb.ndim == 1:
            rgb = rgb / 255.0
        src = np.concatenate([np.broadcast_to(rgb, self.rgba.shape[:2] + (3,)), np.ones(self.rgba.shape[:2] + (1,))], axis=2)
        out_a = a + self.rgba[..., 3:4] * (1 - a)
        premultiplied = src[..., :3] * a + self.rgba[..., :3] * self.rgba[..., 3:4] * (1 - a)
        self.rgba[..., :3] = np.where(out_a > 0, premultiplied / np.maximum(out_a, 1e-12), 0)
        self.rgba[..., 3:4] = out_a

    def pixels(self):
        """The picture as height x width x 4 bytes: supersamples averaged with premultiplied
        alpha, so transparent samples do not darken edges."""
        s = SUPERSAMPLE
        premultiplied = np.concatenate([self.rgba[..., :3] * self.rgba[..., 3:4], self.rgba[..., 3:4]], axis=2)
        mean = premultiplied.reshape(self.height, s, self.width, s, 4).mean(axis=(1, 3))
        alpha = mean[..., 3:4]
        rgb = np.where(alpha > 0, mean[..., :3] / np.maximum(alpha, 1e-12), 0)
        out = np.concatenate([rgb, alpha], axis=2)
        return np.clip(np.rint(out * 255), 0, 255).astype(np.uint8)


def rounded_rect(canvas, left, top, right, bottom, radius):
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hx, hy = (right - left) / 2 - radius, (bottom - top) / 2 - radius
    qx = np.maximum(np.abs(canvas.x - cx) - hx, 0)
    qy = np.maximum(np.abs(canvas.y - cy) - hy, 0)
    inside_core = (np.abs(canvas.x - cx) <= hx + radius) & (np.abs(canvas.y - cy) <= hy + radius)
    return inside_core & (qx * qx + qy * qy <= radius * radius)


def capsule(canvas, x0, y0, x1, y1, half_width):
    """A stroke from (x0, y0) to (x1, y1) with round ends."""
    dx, dy = x1 - x0, y1 - y0
    t = np.clip(((canvas.x - x0) * dx + (canvas.y - y0) * dy) / (dx * dx + dy * dy), 0, 1)
    px, py = canvas.x - (x0 + t * dx), canvas.y - (y0 + t * dy)
    return px * px + py * py <= half_width * half_width


def polygon(canvas, points):
    """Inside test for a convex or concave polygon (even-odd rule)."""
    inside = np.zeros(canvas.x.shape, dtype=bool)
    n = len(points)
    for i in range(n):
        (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
        crosses = (ya > canvas.y) != (yb > canvas.y)
        with np.errstate(divide="ignore", invalid="ignore"):
            x_at = xa + (canvas.y - ya) * (xb - xa) / (yb - ya)
        inside ^= crosses & (canvas.x < x_at)
    return inside


def ellipse_ring(canvas, cx, cy, rx, ry, thickness):
    outer = ((canvas.x - cx) / rx) ** 2 + ((canvas.y - cy) / ry) ** 2 <= 1
    inner = ((canvas.x - cx) / (rx - thickness)) ** 2 + ((canvas.y - cy) / (ry - thickness)) ** 2 < 1
    return outer & ~inner


def vertical_gradient(canvas, top_colour, bottom_colour, top, bottom):
    t = np.clip((canvas.y - top) / (bottom - top), 0, 1)[..., None]
    return (np.array(top_colour) * (1 - t) + np.array(bottom_colour) * t) / 255.0


# --- file formats ----------------------------------------------------------------------------

def png_bytes(pixels):
    height, width, _ = pixels.shape

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    rows = b"".join(b"\x00" + pixels[y].tobytes() for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def dib_bytes(pixels):
    """An icon image as a 32-bit bottom-up DIB with its (empty) AND mask, the form every icon
    reader understands for the small sizes."""
    height, width, _ = pixels.shape
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    bgra = pixels[::-1, :, [2, 1, 0, 3]].tobytes()
    mask_row = ((width + 31) // 32) * 4
    return header + bgra + bytes(mask_row * height)


def ico_bytes(images):
    """An ICO file from (size, pixels) pairs: PNG for 256 pixels, DIB below."""
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for size, pixels in images:
        blob = png_bytes(pixels) if size >= 256 else dib_bytes(pixels)
        entries.append(struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs)


# --- flags -----------------------------------------------------------------------------------
# Drawn at 84 x 56 (3:2), twice the size the flag bar shows, so they stay sharp on high-DPI
# screens.

FLAG_W, FLAG_H = 84, 56


def horizontal_bands(colours, weights):
    canvas = Canvas(FLAG_W, FLAG_H)
    total, top = sum(weights), 0.0
    for colour, weight in zip(colours, weights):
        bottom = top + FLAG_H * weight / total
        canvas.fill((canvas.y >= top) & (canvas.y < bottom), colour)
        top = bottom
    return canvas.pixels()


def vertical_bands(colours):
    canvas = Canvas(FLAG_W, FLAG_H)
    for i, colour in enumerate(colours):
        left, right = FLAG_W * i / 3, FLAG_W * (i + 1) / 3
        canvas.fill((canvas.x >= left) & (canvas.x < right), colour)
    return canvas.pixels()


def union_flag():
    """The Union Flag on its 60 x 30 construction grid, stretched to 3:2: blue field, white
    saltire 6 wide, the counterchanged red saltire 2 wide (broad white above it at the hoist,
    below it at the fly), white cross 10 wide, red cross 6 wide."""
    blue, red, white = (0x01, 0x21, 0x69), (0xC8, 0x10, 0x2E), (0xFF, 0xFF, 0xFF)
    canvas = Canvas(FLAG_W, FLAG_H)
    # Construction coordinates: origin at the centre, y up.
    X = canvas.x / FLAG_W * 60 - 30
    Y = 15 - canvas.y / FLAG_H * 30
    canvas.fill(np.ones(X.shape, dtype=bool), blue)
    norm = np.hypot(30, 15)
    diagonals = [(30 / norm, 15 / norm), (30 / norm, -15 / norm)]
    white_saltire = np.zeros(X.shape, dtype=bool)
    red_saltire = np.zeros(X.shape, dtype=bool)
    for dx, dy in diagonals:
        across = dx * Y - dy * X  # distance from the diagonal, positive anticlockwise of (dx, dy)
        white_saltire |= np.abs(across) <= 3
        # Each arm carries its red on its anticlockwise side.
        along = dx * X + dy * Y
        arm_across = np.where(along >= 0, across, -across)
        red_saltire |= (arm_across >= 0) & (arm_across <= 2)
    canvas.fill(white_saltire, white)
    canvas.fill(red_saltire, red)
    canvas.fill((np.abs(X) <= 5) | (np.abs(Y) <= 5), white)
    canvas.fill((np.abs(X) <= 3) | (np.abs(Y) <= 3), red)
    return canvas.pixels()


def flags():
    return {
        "flag_de.png": horizontal_bands([(0x00, 0x00, 0x00), (0xDD, 0x00, 0x00), (0xFF, 0xCE, 0x00)], [1, 1, 1]),
        "flag_en.png": union_flag(),
        # Spain's civil flag: red, yellow twice as high, red.
        "flag_es.png": horizontal_bands([(0xAA, 0x15, 0x1B), (0xF1, 0xBF, 0x00), (0xAA, 0x15, 0x1B)], [1, 2, 1]),
        "flag_fr.png": vertical_bands([(0x00, 0x26, 0x54), (0xFF, 0xFF, 0xFF), (0xCE, 0x11, 0x26)]),
        "flag_it.png": vertical_bands([(0x00, 0x92, 0x46), (0xFF, 0xFF, 0xFF), (0xCE, 0x2B, 0x37)]),
    }


# --- icon and logo ---------------------------------------------------------------------------

def draw_mark(canvas, left, top, size):
    """The program's mark in a size x size square: a green tile with a small photo in its lower
    left corner and an arrow growing from it towards the upper right, the picture of an
    enlargement."""
    def at(u, v):
        return left + u * size, top + v * size

    tile = rounded_rect(canvas, *at(0.02, 0.02), *at(0.98, 0.98), radius=0.22 * size)
    canvas.fill(tile, vertical_gradient(canvas, GREEN_LIGHT, GREEN_DARK, top, top + size))

    # The photo: a light card with a mountain and a sun.
    card = rounded_rect(canvas, *at(0.17, 0.47), *at(0.55, 0.83), radius=0.06 * size)
    canvas.fill(card, INK)
    inner = rounded_rect(canvas, *at(0.22, 0.52), *at(0.50, 0.78), radius=0.025 * size)
    mountain = polygon(canvas, [at(0.22, 0.78), at(0.32, 0.62), at(0.38, 0.70), at(0.43, 0.64), at(0.50, 0.74), at(0.50, 0.78)])
    canvas.fill(inner & mountain, GREEN_DARK)
    sun = (canvas.x - at(0.42, 0.59)[0]) ** 2 + (canvas.y - at(0.42, 0.59)[1]) ** 2 <= (0.035 * size) ** 2
    canvas.fill(inner & sun, GREEN)

    # The arrow from the photo's corner towards the upper right, and the corner of the larger
    # frame it reaches.
    stroke = 0.055 * size
    canvas.fill(capsule(canvas, *at(0.58, 0.44), *at(0.76, 0.26), stroke), INK)
    canvas.fill(polygon(canvas, [at(0.83, 0.19), at(0.83, 0.42), at(0.60, 0.19)]), INK)
    canvas.fill(capsule(canvas, *at(0.17, 0.17), *at(0.38, 0.17), stroke * 0.8), INK, alpha=0.55)
    canvas.fill(capsule(canvas, *at(0.17, 0.17), *at(0.17, 0.38), stroke * 0.8), INK, alpha=0.55)
    canvas.fill(capsule(canvas, *at(0.83, 0.62), *at(0.83, 0.83), stroke * 0.8), INK, alpha=0.55)
    canvas.fill(capsule(canvas, *at(0.62, 0.83), *at(0.83, 0.83), stroke * 0.8), INK, alpha=0.55)


def icon_image(size):
    canvas = Canvas(size, size)
    draw_mark(canvas, 0, 0, size)
    return canvas.pixels()


def letters_orv(canvas, left, baseline, height, stroke, colour):
    """The letters O, R and V as geometric strokes, cap height 'height', starting at left."""
    half = stroke / 2
    top = baseline - height
    # O: an elliptic ring.
    o_w = height * 0.86
    canvas.fill(ellipse_ring(canvas, left + o_w / 2, top + height / 2, o_w / 2, height / 2, stroke), colour)
    x = left + o_w + height * 0.22
    # R: stem, bowl (two straight strokes and a half ring) and leg.
    r_w = height * 0.66
    bowl_h = height * 0.56
    canvas.fill(capsule(canvas, x + half, top + half, x + half, baseline - half, half), colour)
    bowl_r = bowl_h / 2
    bowl_cx = x + r_w - bowl_r
    canvas.fill(capsule(canvas, x + half, top + half, bowl_cx, top + half, half), colour)
    canvas.fill(capsule(canvas, x + half, top + bowl_h - half, bowl_cx, top + bowl_h - half, half), colour)
    ring = ellipse_ring(canvas, bowl_cx, top + bowl_r, bowl_r, bowl_r, stroke)
    canvas.fill(ring & (canvas.x >= bowl_cx), colour)
    canvas.fill(capsule(canvas, bowl_cx - stroke * 0.2, top + bowl_h - half, x + r_w - half * 0.4, baseline - half, half), colour)
    x += r_w + height * 0.2
    # V: two strokes meeting at the baseline.
    v_w = height * 0.8
    canvas.fill(capsule(canvas, x + half, top + half, x + v_w / 2, baseline - half, half), colour)
    canvas.fill(capsule(canvas, x + v_w - half, top + half, x + v_w / 2, baseline - half, half), colour)
    return x + v_w


def logo_image():
    """The header logo at 390 x 114 (shown at 195 x 57): the mark and the name ORV, on a
    transparent background for the dark header."""
    width, height = 390, 114
    canvas = Canvas(width, height)
    mark = 96
    draw_mark(canvas, 6, (height - mark) / 2, mark)
    right = letters_orv(canvas, left=128, baseline=88, height=62, stroke=13, colour=INK)
    canvas.fill(capsule(canvas, 130, 101, right - 2, 101, 2.5), GREEN_LIGHT)
    return canvas.pixels()


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources")
    os.makedirs(out, exist_ok=True)
    files = {name: png_bytes(pixels) for name, pixels in flags().items()}
    files["_ORV_icon.ico"] = ico_bytes([(size, icon_image(size)) for size in (16, 24, 32, 48, 256)])
    files["l.png"] = png_bytes(logo_image())
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
