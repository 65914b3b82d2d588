#!/usr/bin/python3
"""Tone drawing restated with numpy: the analysis grids and every per-pixel stage, over whole planes.

Arguments: a picture of straight RGBA bytes, its width and height, a JSON file holding a list of tones
(objects with the slider names, "faces" as [x, y, w, h] lists), and the file to write. The output is each
tone's toned RGBA bytes, one picture after another.
"""
import json
import math
import sys

import numpy as np

LN2 = math.log(2)


def luma_table():
    i = np.arange(256, dtype=np.float64)
    return np.concatenate([0.299 * i / 255, 0.587 * i / 255, 0.114 * i / 255])


UNIT = np.arange(256, dtype=np.float64) / 255
LUMA = luma_table()


def knee(v):
    return np.where(v > 0.9, 0.9 + (1 - 0.9) * (1 - np.exp(-(v - 0.9) / (1 - 0.9))), v)


def curve_of(out):
    x = np.arange(1025, dtype=np.float64) / 1024
    x[0] = 1.0 / 2048
    return out(x) / x


def curve_index(v):
    inner = np.trunc(np.clip(v, 0, 1) * 1024 + 0.5).astype(np.int64)
    return np.where(v <= 0, 0, np.where(v >= 1, 1024, np.minimum(inner, 1024)))


def shadow_curve(s, hl):
    cs = 1.8 if s > 0 else 0.5
    dh = 0.6 if hl >= 0 else 1

    def out(x):
        f = x * (1 + s * cs * (1 - x) ** 3)
        return 1 - (1 - f) * (1 - hl * dh * f**4)

    return curve_of(out)


def exposure_curve(e, w):
    k = math.exp(e * 1.5 * LN2 / 2.2)
    cw = 0.3 if w > 0 else 0.25

    def out(x):
        y = k * x / ((k - 1) * x * x + 1)
        y = y * (1 + w * cw * y * y)
        if w * cw > 0:
            y = np.where(y > 0.9, knee(y), y)
        return y

    return curve_of(out)


def contrast_curve(c, bd):
    cc = 0.45 if c > 0 else 0.4

    def out(x):
        q = np.maximum(x + bd * 0.12 * (1 - x) ** 4, 0.0)
        return q + c * cc * 2 * q * (1 - q) * (2 * q - 1)

    return curve_of(out)


def warmth_gains(w, t):
    ct = 0.1 * t / 2
    red = math.exp(0.135 * w + ct)
    green = math.exp(-0.1 * t)
    blue = math.exp(-(1.5 * 0.15) * w + ct)
    lum = 0.299 * red + 0.587 * green + 0.114 * blue
    return red / lum, green / lum, blue / lum


def unit_ramp(v, lo, hi):
    return np.clip((v - lo) / (hi - lo), 0, 1)


def box_mean(grid):
    """The mean over +-2 cells along each row, then down each column, windows cut at the edges."""
    rows, cols = grid.shape
    across = np.empty_like(grid)
    for k in range(cols):
        lo, hi = max(0, k - 2), min(cols - 1, k + 2)
        across[:, k] = grid[:, lo : hi + 1].sum(axis=1) / (hi - lo + 1)
    out = np.empty_like(grid)
    for r in range(rows):
        lo, hi = max(0, r - 2), min(rows - 1, r + 2)
        out[r, :] = across[lo : hi + 1, :].sum(axis=0) / (hi - lo + 1)
    return out


class Cells:
    """Square cells of size c over W x H, their areas, and each pixel's bilinear reading."""

    def __init__(self, width, height, target):
        # round() of a positive value, halves away from zero.
        self.c = max(1, int(math.floor(max(width, height) / target + 0.5)))
        c = self.c
        self.width, self.height = width, height
        self.cols = (width + c - 1) // c
        self.rows = (height + c - 1) // c
        r = np.arange(self.rows)[:, None]
        k = np.arange(self.cols)[None, :]
        self.area = (np.minimum(c, height - c * r) * np.minimum(c, width - c * k)).astype(np.float64)
        x = np.arange(width, dtype=np.float64)
        m = np.clip((x + 0.5) / c - 0.5, 0, self.cols - 1)
        self.left = np.floor(m).astype(np.int64)
        self.right = np.minimum(self.left + 1, self.cols - 1)
        self.weight = m - self.left
        y = np.arange(height, dtype=np.float64)
        e = np.clip((y + 0.5) / c - 0.5, 0, self.rows - 1)
        self.upper = np.floor(e).astype(np.int64)
        self.lower = np.minimum(self.upper + 1, self.rows - 1)
        self.t = e - self.upper

    def sums(self, values):
        """Per-cell sums of an H x W plane."""
        c = self.c
        padded = np.zeros((self.rows * c, self.cols * c))
        padded[: self.height, : self.width] = values
        return padded.reshape(self.rows, c, self.cols, c).sum(axis=(1, 3))

    def at_pixels(self, grid):
        """The grid read at every pixel: cell rows blended first, then the row buffer across."""
        top = grid[self.upper, :]
        row = top + (grid[self.lower, :] - top) * self.t[:, None]
        left = row[:, self.left]
        return left + (row[:, self.right] - left) * self.weight[None, :]


def base_smoothed(cells, guide, eps):
    """The guided filter with the picture's own guide, solved on cells; a and b read at every pixel."""
    m = cells.sums(guide) / cells.area
    q = cells.sums(guide * guide) / cells.area
    M = box_mean(m)
    Q = box_mean(q)
    var = np.maximum(Q - M * M, 0)
    a = var / (var + eps)
    b = M * (1 - a)
    return cells.at_pixels(box_mean(a)), cells.at_pixels(box_mean(b))


def flood(stack, mask, admits, rows, cols):
    while stack:
        i = stack.pop()
        r, k = divmod(i, cols)
        for dr, dk in ((0, 1), (0, -1), (1, 0), (-1, 0)):
            nr, nk = r + dr, k + dk
            if nr < 0 or nr >= rows or nk < 0 or nk >= cols:
                continue
            n = nr * cols + nk
            if mask[n] or not admits(nr, n):
                continue
            mask[n] = 1
            stack.append(n)


def sky_weights(cells, R, G, B, D):
    """The sky weight of every pixel, or None when no sky is found."""
    u = UNIT
    area = cells.area
    f = cells.sums(D) / area
    var = np.maximum(cells.sums(D * D) / area - f * f, 0)
    br = cells.sums(u[B] - u[R]) / area
    gm = cells.sums(u[G] - u[np.maximum(R, B)]) / area
    c01 = lambda v: np.clip(v, 0, 1)
    bright = c01((f - 0.4) / (0.6 - 0.4))
    blue = c01((br - 0.08) / 0.08) * c01((f - 0.15) / 0.15)
    tone = np.maximum(bright, blue)
    texture = c01((np.sqrt(var) - 0.035) / 0.045)
    not_warm = c01((br + 0.04) / 0.08)
    green = c01(gm / 0.05)
    likelihood = (tone * (1 - texture) * not_warm * (1 - green)).ravel()
    rows, cols = cells.rows, cells.cols
    sky = [0] * (rows * cols)
    stack = [k for k in range(cols) if likelihood[k] > 0.5]
    for k in stack:
        sky[k] = 1
    if len(stack) < cols * 0.25:
        return None
    grow = math.ceil(rows * 0.8)
    flood(stack, sky, lambda r, n: r < grow and likelihood[n] > 0.5, rows, cols)
    reached = [0] * (rows * cols)
    edge = [(rows - 1) * cols + k for k in range(cols)]
    for r in range(rows):
        edge += [r * cols, r * cols + cols - 1]
    for i in edge:
        if not sky[i] and not reached[i]:
            reached[i] = 1
            stack.append(i)
    flood(stack, reached, lambda r, n: not sky[n], rows, cols)
    sky = np.array([1 if (s or not m) else 0 for s, m in zip(sky, reached)]).reshape(rows, cols)
    if sky.sum() < 0.08 * rows * cols:
        return None
    frac = np.zeros((rows, cols))
    sky_luma = np.zeros((rows, cols))
    sky_br = np.zeros((rows, cols))
    for r in range(rows):
        for k in range(cols):
            window = sky[max(0, r - 1) : r + 2, max(0, k - 1) : k + 2]
            frac[r, k] = window.sum() / window.size
            if sky[r, k]:
                sky_luma[r, k], sky_br[r, k] = f[r, k], br[r, k]
            elif window.sum() > 0:
                chosen = window.astype(bool)
                sky_luma[r, k] = f[max(0, r - 1) : r + 2, max(0, k - 1) : k + 2][chosen].mean()
                sky_br[r, k] = br[max(0, r - 1) : r + 2, max(0, k - 1) : k + 2][chosen].mean()
    F = cells.at_pixels(frac)
    L = cells.at_pixels(sky_luma)
    BR = cells.at_pixels(sky_br)
    weight = F * unit_ramp(D, 0.6 * L, 0.85 * L) * unit_ramp(u[B] - u[R], BR - 0.12, BR - 0.04)
    return np.where((F <= 0) | (L <= 0), 0, weight)


def face_weights(boxes, W, H):
    Z = np.zeros((H, W))
    faces = []
    for x, y, w, h in boxes:
        faces.append(((x + w / 2) * W, (y + h / 2) * H, max(0.9 * w * W, 1), max(0.9 * h * H, 1)))
    top = max(min(math.floor(cy - ry) for _, cy, _, ry in faces), 0)
    bottom = min(H, max(math.ceil(cy + ry) for _, cy, _, ry in faces))
    xs = np.arange(W, dtype=np.float64)[None, :]
    ys = np.arange(H, dtype=np.float64)[:, None]
    for cx, cy, rx, ry in faces:
        dx = (xs + 0.5 - cx) / rx
        dy = (ys + 0.5 - cy) / ry
        r2 = dx * dx + dy * dy
        t = (1 - np.sqrt(r2)) / (1 - 0.55)
        weight = np.where(t >= 1, 1.0, t * t * (3 - 2 * t))
        weight = np.where((np.abs(dx) >= 1) | (r2 >= 1), 0, weight)
        Z = np.maximum(Z, weight)
    band = (np.arange(H) >= top) & (np.arange(H) < bottom)
    return np.where(band[:, None], Z, 0)


def luma(r, g, b):
    return 0.299 * r + 0.587 * g + 0.114 * b


def towards_luma(r, g, b, k, where):
    Y = luma(r, g, b)
    return (np.where(where, Y + (c - Y) * k, c) for c in (r, g, b))


def tone_picture(rgba, W, H, t):
    get = lambda name: float(t.get(name, 0))
    exposure, blacks, whites, contrast = get("exposure"), get("blacks"), get("whites"), get("contrast")
    highlights, shadows, warmth, tint = get("highlights"), get("shadows"), get("warmth"), get("tint")
    saturation, vibrance, clarity = get("saturation"), get("vibrance"), get("clarity")
    face_light, sky_amount, boxes = get("faceLight"), get("sky"), t.get("faces", [])
    R, G, B, A = (rgba[:, :, i].astype(np.int64) for i in range(4))
    u = UNIT
    D = LUMA[R] + LUMA[256 + G] + LUMA[512 + B]

    v = np.ones((H, W))
    if shadows != 0 or highlights != 0:
        guide = (u[np.maximum(np.maximum(R, G), B)] + D) / 2
        a, b = base_smoothed(Cells(W, H, 40), guide, 0.02)
        v = shadow_curve(shadows, highlights)[curve_index(a * guide + b)]
    h = np.zeros((H, W))
    if clarity != 0:
        a, b = base_smoothed(Cells(W, H, 192), D, 0.01)
        s = a * D + b
        factor = 1.2 if clarity > 0 else 0.85
        h = np.clip(clarity * factor * (D - s) * 4 * D * (1 - D), -0.1, 0.1)
    l = np.zeros((H, W))
    sky_found = False
    if sky_amount != 0:
        found = sky_weights(Cells(W, H, 32), R, G, B, D)
        if found is not None:
            l, sky_found = found, True
    Z = np.zeros((H, W))
    faces_on = face_light > 0 and len(boxes) > 0
    if faces_on:
        Z = face_weights(boxes, W, H)

    x = np.arange(W, dtype=np.float64)[None, :]
    y = np.arange(H, dtype=np.float64)[:, None]
    inner = 0.06711056 * x + 0.00583715 * y
    f = 52.9829189 * (inner - np.floor(inner))
    n = f - np.floor(f)
    d = (n - 0.5) / 255
    r, g, b = u[R] + d, u[G] + d, u[B] + d

    if warmth != 0 or tint != 0:
        gains = warmth_gains(warmth, tint)
        m = np.maximum(np.maximum(r, g), b)
        fade = (m - 0.9) / (1 - 0.9)
        r, g, b = (np.where(m > 0.9, c * (k + fade * (1 - k)), c * k) for c, k in zip((r, g, b), gains))
    r, g, b = (np.where(h != 0, c + h, c) for c in (r, g, b))

    m = np.maximum(np.maximum(r, g), b)
    kneed = (knee(m * v) - np.where(m > 0.9, knee(m), m) + m) / m
    v = np.where((v > 1) & (m > 1e-6) & (m * v > 0.9), kneed, v)
    r, g, b = (c * v for c in (r, g, b))
    r, g, b = towards_luma(r, g, b, 1 - (v - 1) * 0.35 / v, v > 1)

    if sky_found or faces_on:
        S = Z * face_light - sky_amount * 1.5 * l
        m = np.minimum(np.maximum(np.maximum(r, g), b), 1)
        on = (S != 0) & (m > 0)
        e = np.exp(S * 1.5 * LN2 / 2.2)
        gain = np.where(on, e / ((e - 1) * m * m + 1), 1)
        r, g, b = (c * gain for c in (r, g, b))
        r, g, b = towards_luma(r, g, b, 1 - (gain - 1) * 0.35 / gain, on & (gain > 1))
        r, g, b = towards_luma(r, g, b, sky_amount * 0.3 * l + 1, l > 0)

    if exposure != 0 or whites != 0:
        m = np.maximum(np.maximum(r, g), b)
        gain = np.where(m > 0, exposure_curve(exposure, whites)[curve_index(m)], 1)
        r, g, b = (c * gain for c in (r, g, b))
    if contrast != 0 or blacks < 0:
        Y = luma(r, g, b)
        gain = np.where(Y > 0, contrast_curve(contrast, min(blacks, 0))[curve_index(Y)], 1)
        r, g, b = (c * gain for c in (r, g, b))
    if blacks > 0:
        Y = luma(r, g, b)
        q = np.where(Y >= 1, 0, 1 - Y)
        add = 0.1 * blacks * q**4
        r, g, b = (c + add for c in (r, g, b))

    sat = 1 + saturation * 0.8 if saturation > 0 else 1 + saturation
    vib = vibrance * 0.9 if vibrance > 0 else vibrance
    if sat != 1 or vib != 0:
        o = np.full((H, W), sat)
        if vib != 0:
            mx = np.maximum(np.maximum(r, g), b)
            mn = np.minimum(np.minimum(r, g), b)
            c = mx - mn
            share = np.minimum(np.where(mx > 0.001, c / mx, 0), 1)
            V = vib * (1 - share) ** 2
            U = np.abs((g - b) / c - 0.42)
            skin = (V > 0) & (r >= g) & (g >= b) & (c > 0.02) & (U < 0.35)
            V = np.where(skin, V * (1 - (1 - U / 0.35) * 0.7), V)
            o = (V + 1) * sat
        r, g, b = towards_luma(r, g, b, o, True)

    mx = np.maximum(np.maximum(r, g), b)
    mn = np.minimum(np.minimum(r, g), b)
    Y = luma(r, g, b)
    k = np.where(mx > 1, (1 - Y) / (mx - Y), 1)
    k = np.where(mn < 0, np.minimum(k, Y / (Y - mn)), k)
    out_of_range = (mx > 1) | (mn < 0)
    r, g, b = towards_luma(r, g, b, k, out_of_range & (Y > 0) & (Y < 1))
    r, g, b = (np.where(out_of_range & (Y >= 1), 1.0, np.where(out_of_range & (Y <= 0), 0.0, c)) for c in (r, g, b))

    def byte(c):
        return np.where(c <= 0, 0, np.where(c >= 1, 255, np.trunc(np.clip(c, 0, 1) * 255 + 0.5))).astype(np.uint8)

    return np.stack([byte(r), byte(g), byte(b), A.astype(np.uint8)], axis=-1)


def main():
    path, width, height, tones_path, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
    rgba = np.fromfile(path, dtype=np.uint8).reshape(height, width, 4)
    with open(tones_path) as f:
        tones = json.load(f)
    with np.errstate(all="ignore"):
        pictures = [tone_picture(rgba, width, height, t) for t in tones]
    with open(out, "wb") as f:
        for picture in pictures:
            f.write(picture.tobytes())


if __name__ == "__main__":
    main()
