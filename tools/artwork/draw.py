#!/usr/bin/env python3
"""Draws the launcher's artwork from code: a night valley with a fortress under a
bronze-and-gold sky, a logo word mark, a looping video of the same valley (drifting
mist, rising embers, flickering windows, twinkling stars), three news slides and the
small pictures and clip the tests use.

Every random choice comes from fixed seeds, so a run draws the same pictures again.
Run through generate.sh, which installs the Debian packages this needs."""

import argparse
import math
import os
import subprocess
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

# The widget kit's palette, as (r, g, b).
GOLD = (228, 188, 102)
GOLD_DEEP = (201, 162, 75)
BRONZE = (146, 119, 60)
BRONZE_DARK = (74, 58, 30)
PALE_GOLD = (255, 244, 214)
INK = (9, 8, 6)

VIDEO_SECONDS = 7.7
VIDEO_FPS = 30


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def colour(c):
    return np.array(c, dtype=np.float32)


def periodic_noise(rng, height, width, smooth_y, smooth_x):
    """Low-pass filtered white noise, periodic in both directions, scaled to 0..1."""
    white = rng.standard_normal((height, width))
    fy = np.fft.fftfreq(height)[:, None]
    fx = np.fft.fftfreq(width)[None, :]
    spectrum = np.fft.fft2(white) * np.exp(-((fy * smooth_y) ** 2 + (fx * smooth_x) ** 2))
    field = np.real(np.fft.ifft2(spectrum))
    field -= field.min()
    field /= max(field.max(), 1e-6)
    return field.astype(np.float32)


def shifted(field, shift):
    """The periodic field moved right by a fractional number of columns."""
    whole = math.floor(shift)
    frac = shift - whole
    a = np.roll(field, whole, axis=1)
    b = np.roll(field, whole + 1, axis=1)
    return a * (1.0 - frac) + b * frac


def ridge(rng, width, base, amplitude, roughness):
    """A mountain ridge line: rows of its top edge for each column."""
    x = np.linspace(0.0, 1.0, width)
    y = np.zeros(width)
    for octave in range(1, 7):
        freq = 1.5 * 2.1 ** octave
        phase = rng.uniform(0, 2 * math.pi)
        y += math.pow(roughness, octave) * np.sin(x * freq * 2 * math.pi / 3 + phase)
    y += 0.5 * np.sin(x * math.pi * rng.uniform(0.8, 1.6) + rng.uniform(0, 6))
    y = (y - y.min()) / (y.max() - y.min())
    return base - amplitude * y


def fill_below(height, width, top_rows, soft=1.2):
    """Coverage (0..1) of the area below a ridge line, with an antialiased edge."""
    rows = np.arange(height, dtype=np.float32)[:, None]
    return np.clip((rows - top_rows[None, :]) / soft + 0.5, 0.0, 1.0).astype(np.float32)


def add_blob(img, x, y, radius, rgb, strength):
    """Adds a soft round light (a Gaussian) at a fractional position."""
    h, w, _ = img.shape
    reach = int(math.ceil(radius * 3))
    x0, x1 = max(int(x) - reach, 0), min(int(x) + reach + 1, w)
    y0, y1 = max(int(y) - reach, 0), min(int(y) + reach + 1, h)
    if x0 >= x1 or y0 >= y1:
        return
    xs = np.arange(x0, x1, dtype=np.float32)[None, :] - x
    ys = np.arange(y0, y1, dtype=np.float32)[:, None] - y
    g = np.exp(-(xs * xs + ys * ys) / (2 * radius * radius)) * strength
    img[y0:y1, x0:x1] += g[:, :, None] * rgb[None, None, :]


def supersampled_mask(size, scale, draw):
    """A coverage mask drawn at `scale` times the size and reduced, for smooth edges."""
    big = Image.new("L", (size[0] * scale, size[1] * scale), 0)
    draw(ImageDraw.Draw(big), scale)
    return np.asarray(big.resize(size, Image.LANCZOS), dtype=np.float32) / 255.0


class Valley:
    """The launcher's backdrop: everything that does not move is drawn once, the rest per
    frame from the loop's phase, so that the last frame leads into the first."""

    def __init__(self, width, height, seconds, seed=1301):
        self.w, self.h, self.seconds = width, height, seconds
        s = height / 732.0  # sizes below are for the 1300 x 732 original
        self.s = s
        rng = np.random.default_rng(seed)
        w, h = width, height
        rows = np.arange(h, dtype=np.float32)[:, None]
        cols = np.arange(w, dtype=np.float32)[None, :]

        # Sky: blue-black above, bronze towards the valley's glowing haze.
        v = rows / h
        top, mid, low = colour((7, 9, 17)), colour((17, 19, 31)), colour((86, 58, 32))
        upper = smoothstep(0.0, 0.42, v)[:, :, None]
        lower = smoothstep(0.30, 0.70, v)[:, :, None]
        sky = top * (1 - upper) + mid * upper
        sky = sky * (1 - lower) + low * lower
        self.sky = np.broadcast_to(sky, (h, w, 3)).astype(np.float32).copy()
        gx, gy = 0.36 * w, 0.63 * h
        self.glow = np.exp(-(((cols - gx) / (420 * s)) ** 2 + ((rows - gy) / (150 * s)) ** 2))[:, :, None]
        self.glow = (self.glow * colour((165, 104, 42))).astype(np.float32)

        # Moon, a thin crescent with a wide halo.
        mx, my, mr = 0.55 * w, 0.16 * h, 30 * s
        d = np.hypot(cols - mx, rows - my)
        disc = np.clip(mr - d + 0.5, 0, 1)
        bite = np.clip(mr * 0.92 - np.hypot(cols - mx - mr * 0.42, rows - my + mr * 0.18) + 0.5, 0, 1)
        crescent = np.clip(disc - bite, 0, 1)
        halo = np.exp(-(d / (mr * 3.2)) ** 2) * 0.22 + np.exp(-(d / (mr * 9)) ** 2) * 0.08
        self.sky += (crescent[:, :, None] * colour((236, 222, 186)) + halo[:, :, None] * colour((120, 110, 90)))

        # Stars, each with its own twinkle rate (whole cycles per loop).
        n = int(280 * (w * h) / (1300 * 732)) + 12
        self.star_x = rng.uniform(0, w, n)
        self.star_y = (rng.uniform(0, 1, n) ** 1.6) * 0.55 * h
        self.star_a = rng.uniform(0.15, 0.85, n) * (1 - np.exp(-np.hypot(self.star_x - mx, self.star_y - my) / (90 * s)))
        self.star_k = rng.integers(1, 5, n)
        self.star_p = rng.uniform(0, 2 * math.pi, n)
        self.star_r = rng.uniform(0.45, 0.9, n) * max(s, 0.5)

        # Three mountain ranges, paler with distance.
        self.far = fill_below(h, w, ridge(rng, w, 0.60 * h, 150 * s, 0.55))
        self.mid = fill_below(h, w, ridge(rng, w, 0.70 * h, 120 * s, 0.6))
        self.near = fill_below(h, w, ridge(rng, w, 0.88 * h, 70 * s, 0.5))
        self.far_rgb, self.mid_rgb, self.near_rgb = colour((33, 29, 34)), colour((17, 15, 19)), colour((7, 6, 7))
        # The far range catches the glow on its upper slopes.
        self.far_light = (np.exp(-((rows - 0.5 * h) / (90 * s)) ** 2) * self.glow[:, :, 0] / 150.0)[:, :, None]

        # The fortress on a spur of the middle range, against the glow.
        self.keep, windows = self._fortress(rng, 0.33 * w, 0.645 * h)
        self.mid = np.maximum(self.mid, self.keep)
        self.windows = windows
        # Pines along the near ridge.
        self.near = np.maximum(self.near, self._pines(rng))

        # Mist: periodic noise fields that drift a whole number of periods per loop.
        self.mist = [
            # (field, band centre, band height, strength, periods per loop, direction)
            (periodic_noise(rng, h, max(w // 4, 8), 22, 26), 0.61 * h, 60 * s, 0.45, 1, 1),
            (periodic_noise(rng, h, max(w // 2, 8), 30, 40), 0.74 * h, 60 * s, 0.50, 1, -1),
            (periodic_noise(rng, h, max(w // 2, 8), 18, 30), 0.92 * h, 60 * s, 0.50, 2, 1),
        ]
        self.mist_rgb = colour((118, 88, 58))
        self.mist_rows = rows

        # Embers rising from the valley floor; each runs whole trips per loop and fades
        # out at both ends of its path.
        m = int(110 * w / 1300) + 6
        self.ember_x = rng.uniform(0, w, m)
        self.ember_y0 = rng.uniform(0.90, 1.05, m) * h
        self.ember_len = rng.uniform(220, 480, m) * s
        self.ember_trips = rng.integers(1, 3, m)
        self.ember_phase = rng.uniform(0, 1, m)
        self.ember_sway = rng.uniform(4, 18, m) * s
        self.ember_sway_k = rng.integers(1, 4, m)
        self.ember_sway_p = rng.uniform(0, 2 * math.pi, m)
        self.ember_flicker_k = rng.integers(3, 10, m)
        self.ember_size = rng.uniform(0.7, 1.9, m) * max(s, 0.5)
        self.ember_hot = rng.uniform(0, 1, m)

        # A darker rim keeps the eye inside.
        ex, ey = (cols - w / 2) / (w / 2), (rows - h * 0.45) / (h * 0.62)
        self.vignette = (1 - 0.55 * np.clip(ex * ex * 0.7 + ey * ey, 0, 1.6) / 1.6)[:, :, None].astype(np.float32)

    def _fortress(self, rng, cx, base):
        s = self.s
        w, h = self.w, self.h
        windows = []

        def draw(d, k):
            def box(x0, y0, x1, y1):
                d.rectangle([x0 * k, y0 * k, x1 * k, y1 * k], fill=255)

            def roof(x0, x1, y, height):
                d.polygon([(x0 * k, y * k), (x1 * k, y * k), ((x0 + x1) / 2 * k, (y - height) * k)], fill=255)

            def merlons(x0, x1, y, size):
                x = x0
                while x + size <= x1 + 0.01:
                    box(x, y - size, x + size * 0.6, y)
                    x += size

            u = 1.0 * s
            # Rock spur under the walls.
            d.polygon([((cx - 150 * u) * k, (base + 40 * u) * k), ((cx - 95 * u) * k, (base - 2 * u) * k),
                       ((cx + 110 * u) * k, (base - 4 * u) * k), ((cx + 175 * u) * k, (base + 45 * u) * k)],
                      fill=255)
            box(cx - 100 * u, base - 36 * u, cx + 112 * u, base)  # curtain wall
            merlons(cx - 100 * u, cx + 112 * u, base - 36 * u, 7 * u)
            box(cx - 30 * u, base - 92 * u, cx + 34 * u, base)  # keep
            merlons(cx - 30 * u, cx + 34 * u, base - 92 * u, 8 * u)
            for tx, tw, th, rh in ((-104, 22, 70, 30), (96, 24, 82, 36), (-58, 18, 54, 24), (56, 16, 60, 26)):
                x0 = cx + tx * u
                box(x0, base - th * u, x0 + tw * u, base)
                roof(x0 - 3 * u, x0 + tw * u + 3 * u, base - th * u, rh * u)
            box(cx - 6 * u, base - 150 * u, cx + 10 * u, base - 88 * u)  # spire
            roof(cx - 9 * u, cx + 13 * u, base - 150 * u, 46 * u)
            box(cx + 1 * u, base - 206 * u, cx + 3 * u, base - 192 * u)  # finial

        mask = supersampled_mask((w, h), 4, draw)
        u = s
        spots = [(-22, 70), (-8, 70), (8, 70), (22, 70), (-15, 50), (15, 50), (0, 124), (-96, 52),
                 (106, 62), (-52, 40), (62, 44), (-70, 20), (40, 22), (84, 20), (-40, 18), (0, 28)]
        for dx, dy in spots:
            windows.append((cx + dx * u + 2 * u, base - dy * u, rng.integers(1, 7), rng.uniform(0, 2 * math.pi)))
        return mask, windows

    def _pines(self, rng):
        w, h, s = self.w, self.h, self.s
        ridge_rows = np.argmax(self.near > 0.5, axis=0)

        def draw(d, k):
            for _ in range(int(46 * w / 1300) + 2):
                x = rng.uniform(0, w)
                if 0.22 * w < x < 0.46 * w:
                    continue  # leave the view of the fortress open
                y = ridge_rows[min(int(x), w - 1)] + 6 * s
                th = rng.uniform(26, 58) * s
                for tier in range(4):
                    top = y - th + tier * th * 0.2
                    half = th * (0.14 + tier * 0.07)
                    d.polygon([((x - half) * k, (top + th * 0.3) * k), ((x + half) * k, (top + th * 0.3) * k),
                               (x * k, top * k)], fill=255)
                d.rectangle([(x - 1.2 * s) * k, (y - th * 0.2) * k, (x + 1.2 * s) * k, (y + 4 * s) * k], fill=255)

        return supersampled_mask((w, h), 4, draw)

    def frame(self, t):
        """The picture at time t (seconds) of the loop, as uint8 RGB rows."""
        phase = (t / self.seconds) % 1.0
        turn = 2 * math.pi * phase
        img = self.sky + self.glow * (1.0 + 0.10 * math.sin(turn))

        twinkle = 0.72 + 0.28 * np.sin(self.star_k * turn + self.star_p)
        for x, y, a, r in zip(self.star_x, self.star_y, self.star_a * twinkle, self.star_r):
            add_blob(img, x, y, r, colour((220, 225, 240)), a)

        img = img * (1 - self.far[:, :, None]) + (self.far_rgb + self.far_light * colour((120, 78, 36))) * self.far[:, :, None]
        img += self._mist(0, phase)
        img = img * (1 - self.mid[:, :, None]) + self.mid_rgb * self.mid[:, :, None]
        for x, y, k, p in self.windows:
            flame = 0.78 + 0.14 * math.sin(k * turn + p) + 0.08 * math.sin(2 * k * turn + 2 * p)
            add_blob(img, x, y, 1.1 * self.s, colour((255, 206, 120)), 1.6 * flame)
            add_blob(img, x, y, 5.0 * self.s, colour(GOLD), 0.16 * flame)
        img += self._mist(1, phase)
        img = img * (1 - self.near[:, :, None]) + self.near_rgb * self.near[:, :, None]
        img += self._mist(2, phase)

        for i in range(len(self.ember_x)):
            u = (self.ember_phase[i] + self.ember_trips[i] * phase) % 1.0
            y = self.ember_y0[i] - u * self.ember_len[i]
            x = self.ember_x[i] + self.ember_sway[i] * math.sin(self.ember_sway_k[i] * turn + self.ember_sway_p[i])
            life = math.sin(math.pi * u) ** 1.5
            flicker = 0.75 + 0.25 * math.sin(self.ember_flicker_k[i] * turn + 7 * self.ember_sway_p[i])
            hot = self.ember_hot[i]
            tint = colour((255, 150 + 70 * hot, 60 + 60 * hot))
            add_blob(img, x, y, self.ember_size[i], tint, 1.3 * life * flicker)
            add_blob(img, x, y, self.ember_size[i] * 4, tint, 0.08 * life * flicker)

        img *= self.vignette
        return np.clip(img + 0.5, 0, 255).astype(np.uint8)

    def _mist(self, layer, phase):
        field, centre, height, strength, periods, direction = self.mist[layer]
        period = field.shape[1]
        moved = shifted(field, direction * periods * period * phase)
        reps = -(-self.w // period)
        moved = np.tile(moved, (1, reps))[:, : self.w]
        band = np.exp(-((self.mist_rows - centre) / height) ** 2)
        density = (moved ** 1.6) * band * strength
        return density[:, :, None] * self.mist_rgb * 0.5


# --- The word mark ------------------------------------------------------------------------

# Capitals on a 100-unit cap height, drawn as strokes: (width, [segments]), each segment
# a line from (x0, y0) to (x1, y1) in units, or ("bowl", x, y0, y1) for R's round part.
STEM = 17
GLYPHS = {
    "T": (66, [(0, 8, 66, 8), (33, 0, 33, 100)]),
    "A": (76, [(38, 0, 4, 100), (38, 0, 72, 100), (18, 64, 58, 64)]),
    "R": (66, [(8, 0, 8, 100), (0, 8, 36, 8), (0, 54, 36, 54), ("bowl", 36, 8, 54), (34, 54, 64, 100)]),
    "N": (70, [(8, 0, 8, 100), (62, 0, 62, 100), (8, 2, 62, 98)]),
    "E": (58, [(8, 0, 8, 100), (0, 8, 58, 8), (0, 50, 46, 50), (0, 92, 58, 92)]),
    "L": (56, [(8, 0, 8, 100), (0, 92, 56, 92)]),
}


def draw_word(d, text, left, top, unit, k):
    """Draws the capitals with wedge serifs; returns the right edge in pixels."""
    x = left
    half = STEM / 2 * unit * k
    for ch in text:
        width, strokes = GLYPHS[ch]
        for seg in strokes:
            if seg[0] == "bowl":
                _, bx, y0, y1 = seg
                r = (y1 - y0) / 2
                reach = (r + STEM / 2) * unit
                box = [(x + bx * unit - reach) * k, (top + y0 * unit - STEM / 2 * unit) * k,
                       (x + bx * unit + reach) * k, (top + y1 * unit + STEM / 2 * unit) * k]
                d.pieslice(box, -90, 90, fill=255)
                inner = [box[0] + STEM * unit * k, box[1] + STEM * unit * k,
                         box[2] - STEM * unit * k, box[3] - STEM * unit * k]
                d.pieslice(inner, -90, 90, fill=0)
                continue
            x0, y0, x1, y1 = seg
            p0 = ((x + x0 * unit) * k, (top + y0 * unit) * k)
            p1 = ((x + x1 * unit) * k, (top + y1 * unit) * k)
            dx, dy = p1[0] - p0[0], p1[1] - p0[1]
            if abs(dx) < 1e-6:  # vertical: horizontal cuts at cap and base
                quad = [(p0[0] - half, p0[1]), (p0[0] + half, p0[1]), (p1[0] + half, p1[1]), (p1[0] - half, p1[1])]
            elif abs(dy) < 1e-6:  # horizontal bar
                quad = [(p0[0], p0[1] - half), (p1[0], p1[1] - half), (p1[0], p1[1] + half), (p0[0], p0[1] + half)]
            else:  # diagonal: cut level with the cap and base lines
                sx = half * math.hypot(dx, dy) / abs(dy)
                quad = [(p0[0] - sx, p0[1]), (p0[0] + sx, p0[1]), (p1[0] + sx, p1[1]), (p1[0] - sx, p1[1])]
            d.polygon(quad, fill=255)
            # Wedge serifs where a stroke meets the cap or base line.
            for px, py in (p0, p1):
                if py <= top * k + 0.5 * unit * k or py >= (top + 100 * unit) * k - 0.5 * unit * k:
                    edge = top * k if py <= top * k + 1 else (top + 100 * unit) * k
                    inward = 1 if edge == top * k else -1
                    w2 = half * 1.9
                    d.polygon([(px - w2, edge), (px + w2, edge), (px, edge + inward * half * 2.2)], fill=255)
        x += (width + 14) * unit
    return x - 14 * unit


def logo_image():
    w, h, k = 180, 67, 8
    unit = 0.33
    cap = 100 * unit
    text = "TARNEL"
    word = sum((GLYPHS[c][0] + 14) * unit for c in text) - 14 * unit
    left = (w - word) / 2
    top = 9.0

    def letters(d, kk):
        draw_word(d, text, left, top, unit, kk)

    def ornament(d, kk):
        y = top + cap + 10
        cx = w / 2
        d.polygon([((cx - 7) * kk, y * kk), (cx * kk, (y - 5) * kk), ((cx + 7) * kk, y * kk), (cx * kk, (y + 5) * kk)],
                  fill=255)
        for side in (-1, 1):
            d.polygon([((cx + side * 11) * kk, (y - 1.1) * kk), ((cx + side * 72) * kk, y * kk),
                       ((cx + side * 11) * kk, (y + 1.1) * kk)], fill=255)
            d.ellipse([((cx + side * 76) - 2) * kk, (y - 2) * kk, ((cx + side * 76) + 2) * kk, (y + 2) * kk], fill=255)

    big = Image.new("L", (w * k, h * k), 0)
    letters(ImageDraw.Draw(big), k)
    orn = Image.new("L", (w * k, h * k), 0)
    ornament(ImageDraw.Draw(orn), k)
    fill_big = Image.fromarray(np.maximum(np.asarray(big), np.asarray(orn)))
    outline_big = fill_big.filter(ImageFilter.MaxFilter(2 * k + 1))

    def reduce(img):
        return np.asarray(img.resize((w, h), Image.LANCZOS), dtype=np.float32) / 255.0

    fill = reduce(fill_big)
    outline = reduce(outline_big)
    glow = np.asarray(Image.fromarray((outline * 255).astype(np.uint8)).filter(ImageFilter.GaussianBlur(4)),
                      dtype=np.float32) / 255.0

    # Metal: pale at the top of each line of letters, gold in the middle, bronze below,
    # with a bright bevel line just under the cap.
    rows = np.arange(h, dtype=np.float32)[:, None]
    v = np.clip((rows - top) / cap, 0, 1)
    metal = (colour(PALE_GOLD) * (1 - smoothstep(0.0, 0.35, v))[:, :, None] +
             colour(GOLD) * (smoothstep(0.0, 0.35, v) * (1 - smoothstep(0.45, 1.0, v)))[:, :, None] +
             colour(BRONZE) * smoothstep(0.45, 1.0, v)[:, :, None])
    metal = metal + (np.exp(-((v - 0.12) / 0.05) ** 2) * 40)[:, :, None]
    metal = np.broadcast_to(metal, (h, w, 3))

    # Layers, back to front, in premultiplied form: glow, dark outline, metal.
    rgb = np.zeros((h, w, 3), np.float32)
    alpha = np.zeros((h, w), np.float32)

    def over(layer_rgb, layer_a):
        nonlocal rgb, alpha
        rgb = layer_rgb * layer_a[:, :, None] + rgb * (1 - layer_a[:, :, None])
        alpha = layer_a + alpha * (1 - layer_a)

    over(np.broadcast_to(colour(GOLD_DEEP), (h, w, 3)), np.clip(glow * 0.55, 0, 1))
    over(np.broadcast_to(colour(INK), (h, w, 3)), outline * 0.92)
    over(metal, fill)
    safe = np.maximum(alpha, 1e-6)[:, :, None]
    out = np.dstack([np.clip(rgb / safe, 0, 255), alpha * 255])
    return Image.fromarray((out + 0.5).astype(np.uint8), "RGBA")


# --- News slides ------------------------------------------------------------------------------


def slide_gate(w, h, rng):
    """A gate in a cliff wall, its light spilling down the steps."""
    rows = np.arange(h, dtype=np.float32)[:, None]
    cols = np.arange(w, dtype=np.float32)[None, :]
    stone = periodic_noise(rng, h, w, 120, 120) * 0.6 + periodic_noise(rng, h, w, 25, 25) * 0.4
    img = (colour((26, 22, 22)) + stone[:, :, None] * colour((38, 30, 24)))
    cx, top, bottom, half = w * 0.5, h * 0.18, h * 0.70, w * 0.13

    def arch(d, k):
        # A pointed arch: each side an arc centred on the opposite springing point.
        spring = top + half * 1.75
        left = [(cx + half + 2 * half * math.cos(math.radians(a)), spring - 2 * half * math.sin(math.radians(a)))
                for a in np.linspace(180, 120, 24)]
        right = [(2 * cx - x, y) for x, y in reversed(left)]
        pts = [(cx - half, bottom)] + left + right[1:] + [(cx + half, bottom)]
        d.polygon([(x * k, y * k) for x, y in pts], fill=255)

    opening = supersampled_mask((w, h), 4, arch)
    frame = np.clip(np.asarray(Image.fromarray((opening * 255).astype(np.uint8)).filter(ImageFilter.MaxFilter(15)),
                               dtype=np.float32) / 255.0 - opening, 0, 1)
    inside = (colour(PALE_GOLD) * (1 - smoothstep(top, bottom, rows))[:, :, None] +
              colour(GOLD_DEEP) * smoothstep(top, bottom, rows)[:, :, None])
    img = img * (1 - frame[:, :, None]) + colour(BRONZE_DARK) * frame[:, :, None]
    img = img * (1 - opening[:, :, None]) + inside * opening[:, :, None]
    # Steps below the gate, lit from above.
    for i in range(9):
        y0 = bottom + i * (h - bottom) / 9
        spread = half * (1.1 + i * 0.28)
        lit = math.exp(-i * 0.22)
        y1 = y0 + (h - bottom) / 9
        band = ((rows >= y0) & (rows < y1)) & (np.abs(cols - cx) < spread)
        shade = colour((60, 46, 32)) + colour((120, 90, 50)) * lit
        img = np.where(band[:, :, None], shade, img)
        edge = (np.abs(rows - y0) < 1.5) & (np.abs(cols - cx) < spread)
        img = np.where(edge[:, :, None], colour((230, 190, 120)) * lit + 20, img)
    # Rays fanning out of the gate, and a haze around it.
    angle = np.arctan2(rows - bottom, cols - cx)
    dist = np.hypot(cols - cx, rows - (top + bottom) / 2)
    rays = (0.5 + 0.5 * np.cos(angle * 23)) ** 6 * np.exp(-dist / (w * 0.35))
    img += (rays * (1 - opening))[:, :, None] * colour(GOLD) * 0.35
    img += np.exp(-(dist / (w * 0.22)) ** 2)[:, :, None] * colour((120, 80, 36)) * 0.6
    for _ in range(70):
        add_blob(img, rng.uniform(0, w), rng.uniform(0, h * 0.9), rng.uniform(0.8, 2.0), colour((255, 190, 100)),
                 rng.uniform(0.3, 1.2))
    return img


def slide_crest(w, h, rng):
    """A shield over two crossed swords, on a dark field with a ring of light."""
    rows = np.arange(h, dtype=np.float32)[:, None]
    cols = np.arange(w, dtype=np.float32)[None, :]
    cx, cy = w * 0.5, h * 0.5
    dist = np.hypot(cols - cx, rows - cy)
    img = colour((10, 11, 16)) + np.exp(-(dist / (h * 0.55)) ** 2)[:, :, None] * colour((70, 52, 30))
    img += np.exp(-((dist - h * 0.36) / (h * 0.02)) ** 2)[:, :, None] * colour(GOLD_DEEP) * 0.5
    sh = h * 0.30

    def swords(d, k):
        for side in (-1, 1):
            a = math.radians(40) * side
            dx, dy = math.sin(a), -math.cos(a)
            bx, by = cx - dx * sh * 1.75, cy - dy * sh * 1.75
            tx, ty = cx + dx * sh * 1.9, cy + dy * sh * 1.9
            nx, ny = -dy, dx
            bw = sh * 0.06
            d.polygon([((bx + nx * bw) * k, (by + ny * bw) * k), ((tx + nx * bw * 0.5) * k, (ty + ny * bw * 0.5) * k),
                       ((tx + dx * bw * 3) * k, (ty + dy * bw * 3) * k), ((tx - nx * bw * 0.5) * k, (ty - ny * bw * 0.5) * k),
                       ((bx - nx * bw) * k, (by - ny * bw) * k)], fill=255)
            gx, gy = bx + dx * sh * 0.35, by + dy * sh * 0.35
            d.polygon([((gx + nx * bw * 4) * k, (gy + ny * bw * 4) * k), ((gx + nx * bw * 4 + dx * bw) * k, (gy + ny * bw * 4 + dy * bw) * k),
                       ((gx - nx * bw * 4 + dx * bw) * k, (gy - ny * bw * 4 + dy * bw) * k), ((gx - nx * bw * 4) * k, (gy - ny * bw * 4) * k)],
                      fill=255)

    def shield(d, k, inset=0.0):
        top, half = cy - sh + inset, sh * 0.8 - inset
        bottom = cy + sh * 1.05 - inset * 1.4
        shoulder = top + (bottom - top) * 0.42

        def bend(t):  # the right side, a quadratic curve from the shoulder to the point
            p0, p1, p2 = (cx + half, shoulder), (cx + half, bottom - (bottom - shoulder) * 0.25), (cx, bottom)
            return ((1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * p1[0] + t * t * p2[0],
                    (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * p1[1] + t * t * p2[1])

        right = [bend(i / 16) for i in range(17)]
        left = [(2 * cx - x, y) for x, y in reversed(right)]
        pts = [(cx - half, top), (cx + half, top)] + right + left[1:]
        d.polygon([(x * k, y * k) for x, y in pts], fill=255)

    blade = supersampled_mask((w, h), 4, swords)
    outer = supersampled_mask((w, h), 4, lambda d, k: shield(d, k))
    inner = supersampled_mask((w, h), 4, lambda d, k: shield(d, k, sh * 0.09))
    metal_v = smoothstep(cy - sh, cy + sh, rows)
    steel = colour((200, 200, 205)) * (1 - metal_v)[:, :, None] + colour((90, 92, 100)) * metal_v[:, :, None]
    img = img * (1 - blade[:, :, None]) + steel * blade[:, :, None]
    gold = colour(PALE_GOLD) * (1 - metal_v)[:, :, None] + colour(BRONZE) * metal_v[:, :, None]
    img = img * (1 - outer[:, :, None]) + gold * outer[:, :, None]
    field = colour((40, 24, 20)) * (1 - metal_v)[:, :, None] + colour((18, 10, 10)) * metal_v[:, :, None]
    img = img * (1 - inner[:, :, None]) + field * inner[:, :, None]
    # A gold chevron on the field.
    chevron = supersampled_mask((w, h), 4, lambda d, k: d.line(
        [((cx - sh * 0.5) * k, (cy + sh * 0.25) * k), (cx * k, (cy - sh * 0.2) * k), ((cx + sh * 0.5) * k, (cy + sh * 0.25) * k)],
        fill=255, width=int(sh * 0.12 * k), joint="curve"))
    img = img * (1 - chevron[:, :, None]) + colour(GOLD) * chevron[:, :, None]
    for _ in range(90):
        a = rng.uniform(0, 2 * math.pi)
        r = rng.uniform(0.25, 0.5) * w
        add_blob(img, cx + math.cos(a) * r, cy + math.sin(a) * r * 0.7, rng.uniform(0.7, 1.8), colour((255, 200, 110)),
                 rng.uniform(0.2, 1.0))
    return img


def slide_tower(w, h, rng):
    """A watchtower on a sea cliff under a large moon, the moon's path on the water."""
    rows = np.arange(h, dtype=np.float32)[:, None]
    cols = np.arange(w, dtype=np.float32)[None, :]
    horizon = h * 0.64
    v = rows / horizon
    img = colour((8, 10, 20)) * (1 - v)[:, :, None] + colour((52, 44, 52)) * v[:, :, None]
    mx, my, mr = w * 0.62, h * 0.32, h * 0.17
    d = np.hypot(cols - mx, rows - my)
    moon = np.clip(mr - d + 0.5, 0, 1)
    craters = periodic_noise(rng, h, w, 60, 60)
    img = img * (1 - moon[:, :, None]) + (colour((232, 220, 190)) - craters[:, :, None] * 40) * moon[:, :, None]
    img += np.exp(-(d / (mr * 2.2)) ** 2)[:, :, None] * colour((90, 80, 60)) * 0.5
    sea = rows > horizon
    waves = periodic_noise(rng, h, w, 4, 90)
    depth = np.clip((rows - horizon) / (h - horizon), 0, 1)
    water = colour((12, 16, 26)) + colour((30, 30, 40)) * (1 - depth)[:, :, None]
    path = np.exp(-((cols - mx) / (mr * (0.6 + 1.6 * depth))) ** 2) * (waves > 0.52)
    water = water + path[:, :, None] * colour((220, 190, 130)) * 0.8
    img = np.where(sea[:, :, None], water, img)
    x = cols[0]
    cliff_top = np.where(x < w * 0.42, h * 0.52 + (x / (w * 0.42)) ** 3 * h * 0.12, h * 0.64 + (x - w * 0.42) * 3)
    cliff = fill_below(h, w, cliff_top, 1.5)

    def tower(d, k):
        x0, x1, base, top = w * 0.18, w * 0.25, h * 0.53, h * 0.22
        d.polygon([(x0 * k, base * k), ((x0 + w * 0.008) * k, top * k), ((x1 - w * 0.008) * k, top * k), (x1 * k, base * k)],
                  fill=255)
        d.rectangle([(x0 - w * 0.01) * k, (top - h * 0.03) * k, (x1 + w * 0.01) * k, top * k], fill=255)
        d.polygon([((x0 - w * 0.005) * k, (top - h * 0.03) * k), ((x0 + x1) / 2 * k, (top - h * 0.12) * k),
                   ((x1 + w * 0.005) * k, (top - h * 0.03) * k)], fill=255)

    towers = supersampled_mask((w, h), 4, tower)
    shape = np.maximum(cliff, towers)
    img = img * (1 - shape[:, :, None]) + colour((6, 6, 8)) * shape[:, :, None]
    lx, ly = w * 0.215, h * 0.205
    add_blob(img, lx, ly, 3.0, colour((255, 220, 150)), 2.0)
    add_blob(img, lx, ly, 26.0, colour(GOLD), 0.35)
    for _ in range(160):
        x, y = rng.uniform(0, w), rng.uniform(0, horizon * 0.8)
        if math.hypot(x - mx, y - my) > mr * 1.6:
            add_blob(img, x, y, rng.uniform(0.4, 0.8), colour((220, 225, 240)), rng.uniform(0.2, 0.9))
    return img


def finish_slide(img, w, h):
    rows = np.arange(h, dtype=np.float32)[:, None]
    cols = np.arange(w, dtype=np.float32)[None, :]
    ex, ey = (cols - w / 2) / (w / 2), (rows - h / 2) / (h / 2)
    img = img * (1 - 0.45 * np.clip(ex * ex + ey * ey, 0, 2)[:, :, None] / 2)
    return Image.fromarray(np.clip(img + 0.5, 0, 255).astype(np.uint8), "RGB")


# --- Output ---------------------------------------------------------------------------------------


def save_png(image, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    image.save(path, optimize=True)
    print(f"artwork: {os.path.relpath(path)} {image.size[0]}x{image.size[1]} {image.mode}, {os.path.getsize(path)} bytes")


def encode_video(scene, fps, path, crf):
    """Pipes the loop's frames to Debian's ffmpeg: H.264 4:2:0 without B-frames, BT.709
    limited range, no sound. Fixed thread count, so a second run writes the same bytes."""
    frames = int(round(scene.seconds * fps))
    cmd = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
           "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{scene.w}x{scene.h}", "-r", str(fps), "-i", "-",
           "-vf", "scale=out_color_matrix=bt709:out_range=tv:flags=bicubic+accurate_rnd+full_chroma_int,format=yuv420p",
           "-c:v", "libx264", "-preset", "veryslow", "-crf", str(crf), "-tune", "grain", "-bf", "0", "-threads", "4",
           "-g", str(frames), "-profile:v", "high", "-x264-params", "ipratio=1.0",
           "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv",
           "-an", "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:v", "+bitexact",
           "-movflags", "+faststart", path]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE)
    for i in range(frames):
        proc.stdin.write(scene.frame(i / fps).tobytes())
    proc.stdin.close()
    if proc.wait() != 0:
        sys.exit("artwork: ffmpeg failed")
    print(f"artwork: {os.path.relpath(path)} {scene.w}x{scene.h}, {frames} frames at {fps}/s, {os.path.getsize(path)} bytes")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--repo", required=True)
    parser.add_argument("--no-video", action="store_true", help="skip the two videos")
    args = parser.parse_args()
    res = os.path.join(args.repo, "resources")
    data = os.path.join(args.repo, "tests", "screen", "data")

    valley = Valley(1300, 732, VIDEO_SECONDS)
    save_png(Image.fromarray(valley.frame(0.0), "RGB"), os.path.join(res, "background.png"))
    save_png(logo_image(), os.path.join(res, "logo.png"))
    for number, draw in enumerate((slide_gate, slide_crest, slide_tower)):
        w, h = 900, 540
        img = finish_slide(draw(w, h, np.random.default_rng(2000 + number)), w, h)
        save_png(img, os.path.join(res, "skin", "news", f"slide_{number}.png"))

    # Small pictures for the loader's tests: a palette with a transparent entry, plain RGB
    # without alpha, grey, and a JPEG.
    pal = Image.new("P", (24, 16), 0)
    pal.putpalette([228, 188, 102, 30, 58, 74, 255, 255, 255] + [0, 0, 0] * 253)
    ImageDraw.Draw(pal).rectangle([12, 0, 23, 15], fill=1)
    ImageDraw.Draw(pal).rectangle([0, 8, 5, 15], fill=2)
    pal.info["transparency"] = 2
    save_png(pal, os.path.join(data, "palette.png"))
    rgb = Image.new("RGB", (20, 10), (200, 30, 10))
    ImageDraw.Draw(rgb).rectangle([10, 0, 19, 9], fill=(10, 40, 220))
    save_png(rgb, os.path.join(data, "rgb.png"))
    save_png(Image.new("L", (9, 7), 128), os.path.join(data, "grey.png"))
    # One pixel beyond the loader's size cap on either side, and one at it.
    save_png(Image.new("L", (8193, 1), 90), os.path.join(data, "wide_8193.png"))
    save_png(Image.new("L", (1, 8193), 90), os.path.join(data, "tall_8193.png"))
    save_png(Image.new("L", (8192, 1), 90), os.path.join(data, "wide_8192.png"))
    Image.fromarray(valley.frame(0.0)).resize((64, 36), Image.LANCZOS).save(os.path.join(data, "photo.jpg"), quality=90)
    print("artwork: tests/screen/data/photo.jpg 64x36 JPEG")

    if not args.no_video:
        encode_video(valley, VIDEO_FPS, os.path.join(res, "background.mp4"), 18)
        encode_video(Valley(320, 180, 1.0, seed=77), VIDEO_FPS, os.path.join(data, "clip.mp4"), 26)


if __name__ == "__main__":
    main()
