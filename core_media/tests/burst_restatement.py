#!/usr/bin/python3
"""The burst merge's colour tables, frame analysis and alignment pyramid, restated with numpy.

Reads a frame of straight RGBA bytes and writes, one after another: the 16-bit linear table (256 int32),
the encoding table (65536 bytes), the half-size luma (uint16), the block colours and textures (float32)
and every level of the gain-1 pyramid (bytes), all little-endian.
"""
import sys

import numpy as np


def tables():
    v = np.arange(256, dtype=np.float64) / 255
    linear = np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4).astype(np.float32)
    linear16 = np.floor(linear.astype(np.float64) * 65535 + 0.5).astype(np.int64)
    e = np.arange(65536, dtype=np.float64) / 65535
    encoded = np.where(e <= 0.0031308, 12.92 * e, 1.055 * e ** (1 / 2.4) - 0.055)
    encode = np.clip(np.floor(encoded * 255 + 0.5), 0, 255).astype(np.uint8)
    return linear16, encode


def box_sums(values, size):
    """Sums over size x size boxes from the top left, the last ones holding what is left, and their counts."""
    h, w = values.shape
    rows = -(-h // size)
    cols = -(-w // size)
    padded = np.zeros((rows * size, cols * size), dtype=np.int64)
    padded[:h, :w] = values
    ones = np.zeros_like(padded)
    ones[:h, :w] = 1
    sums = padded.reshape(rows, size, cols, size).sum(axis=(1, 3))
    counts = ones.reshape(rows, size, cols, size).sum(axis=(1, 3))
    return sums, counts


def main():
    path, width, height, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rgba = np.fromfile(path, dtype=np.uint8).reshape(height, width, 4).astype(np.int64)
    linear16, encode = tables()
    r, g, b = linear16[rgba[:, :, 0]], linear16[rgba[:, :, 1]], linear16[rgba[:, :, 2]]
    luma = (r * 13933 + g * 46871 + b * 4732 + 32768) >> 16

    cells, counts = box_sums(luma, 2)
    half = ((cells + counts // 2) // counts).astype(np.uint16)

    blocks = []
    for channel in (r, g, b):
        sums, n = box_sums(channel, 8)
        blocks.append((sums.astype(np.float64) / (n * 65535.0)).astype(np.float32))
    block_colours = np.stack(blocks, axis=-1)
    sum_l, n = box_sums(luma, 8)
    sum_ll, _ = box_sums(luma * luma, 8)
    mean = sum_l.astype(np.float64) / n
    texture = ((sum_ll.astype(np.float64) / n - mean * mean) / 4294836225.0).astype(np.float32)

    levels = [encode[half.astype(np.int64)]]
    for factor in (2, 4, 4):
        last = levels[-1]
        if last.shape[1] // factor < 32 or last.shape[0] // factor < 32:
            break
        sums, n = box_sums(last.astype(np.int64), factor)
        levels.append(((sums + n // 2) // n).astype(np.uint8))

    with open(out, "wb") as f:
        f.write(linear16.astype("<i4").tobytes())
        f.write(encode.tobytes())
        f.write(half.astype("<u2").tobytes())
        f.write(block_colours.astype("<f4").tobytes())
        f.write(texture.astype("<f4").tobytes())
        for level in levels:
            f.write(level.tobytes())


if __name__ == "__main__":
    main()
