#!/usr/bin/env python3
"""Makes the page's backdrop: a small, soft JPEG of warm light on a calm field,
and writes it into app.css as the --wallpaper data address.

The page blurs it much further itself, so a tiny image is all it takes.
Run: python3 scripts/make_wallpaper.py [src/page/app.css]
"""
import base64
import io
import math
import re
import sys

from PIL import Image, ImageFilter

WIDTH, HEIGHT = 96, 60

# Soft pools of colour: (x, y, radius, (r, g, b)) in image units.
POOLS = [
    (0.18, 0.22, 0.55, (240, 178, 112)),   # amber dawn, upper left
    (0.82, 0.30, 0.50, (160, 200, 190)),   # mint haze, right
    (0.55, 0.95, 0.60, (214, 196, 226)),   # lilac floor
    (0.05, 0.95, 0.40, (236, 214, 186)),   # sand, lower left
]
FIELD = (241, 238, 232)


def pixel(x, y):
    r, g, b = FIELD
    for px, py, radius, colour in POOLS:
        d = math.hypot(x - px, (y - py) * HEIGHT / WIDTH * 1.4) / radius
        w = max(0.0, 1.0 - d) ** 2 * 0.9
        r += (colour[0] - r) * w
        g += (colour[1] - g) * w
        b += (colour[2] - b) * w
    return int(r), int(g), int(b)


def make():
    img = Image.new("RGB", (WIDTH, HEIGHT))
    img.putdata([pixel(x / WIDTH, y / HEIGHT) for y in range(HEIGHT) for x in range(WIDTH)])
    img = img.filter(ImageFilter.GaussianBlur(3))
    out = io.BytesIO()
    img.save(out, "JPEG", quality=72, optimize=True, progressive=False)
    return out.getvalue()


def main():
    css_path = sys.argv[1] if len(sys.argv) > 1 else "src/page/app.css"
    data = base64.b64encode(make()).decode("ascii")
    with open(css_path, encoding="utf-8") as f:
        css = f.read()
    new, n = re.subn(r'--wallpaper: url\("data:image/jpeg;base64,[A-Za-z0-9+/=]*"\);',
                     '--wallpaper: url("data:image/jpeg;base64,' + data + '");', css)
    if n != 1:
        sys.exit("make_wallpaper: no --wallpaper line in " + css_path)
    with open(css_path, "w", encoding="utf-8") as f:
        f.write(new)
    print("wallpaper: %d bytes of JPEG written into %s" % (len(data) * 3 // 4, css_path))


if __name__ == "__main__":
    main()
