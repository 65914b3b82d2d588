#!/usr/bin/python3
"""Writes RGBA test pictures and Pillow's 224 x 224 bicubic resampling of each (as RGB: Pillow would
premultiply RGBA), which the vision input's resampling must match byte for byte.

make_pictures.py OUT_DIR: for each size W x H, picture_WxH.rgba (W * H * 4 bytes, alpha random) and
picture_WxH.rgb224 (224 * 224 * 3 bytes).
"""

import os
import sys

import numpy as np
from PIL import Image

SIZES = [(224, 224), (100, 50), (4480, 10), (1600, 1200), (1, 1), (224, 3), (3, 224)]


def picture(width, height, seed):
    random = np.random.RandomState(seed)
    # Smooth gradients with noise on top: both the clamps and the ordinary paths are reached.
    y, x = np.mgrid[0:height, 0:width]
    base = np.stack([(x * 255 // max(width - 1, 1)), (y * 255 // max(height - 1, 1)), ((x + y) * 7) % 256], -1)
    noise = random.randint(-60, 61, size=(height, width, 3))
    rgb = np.clip(base + noise, 0, 255).astype(np.uint8)
    alpha = random.randint(0, 256, size=(height, width, 1)).astype(np.uint8)
    return np.concatenate([rgb, alpha], -1)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for n, (width, height) in enumerate(SIZES):
        rgba = picture(width, height, n + 1)
        name = os.path.join(out, f"picture_{width}x{height}")
        with open(name + ".rgba", "wb") as f:
            f.write(rgba.tobytes())
        resized = Image.fromarray(rgba, "RGBA").convert("RGB").resize((224, 224), Image.BICUBIC)
        with open(name + ".rgb224", "wb") as f:
            f.write(np.asarray(resized, dtype=np.uint8).tobytes())


if __name__ == "__main__":
    main()
