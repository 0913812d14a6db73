#!/usr/bin/python3
"""Draws the program's pictures and writes them into res/: the pen (ImWnd and the finder
cursor), the monitor (ImBack) and the application icon (the monitor with the pen on it).

Every shape is drawn at 16x the target size and scaled down, which gives anti-aliased
edges and a true alpha channel. Run it from anywhere: /usr/bin/python3 tools/art/make_art.py
(needs python3-pil). The outputs are committed, so a build needs neither this script nor PIL.
"""
import io
import math
import os
import struct
import sys

from PIL import Image, ImageDraw

SS = 16  # supersampling factor
HERE = os.path.dirname(os.path.abspath(__file__))
RES = os.path.normpath(os.path.join(HERE, "..", "..", "res"))

# The pen's tip, in pixels of the 32 x 32 design: the cursor's hot spot is (4, 30).
PEN_TIP = (4.35, 30.65)
PEN_END = (28.2, 3.9)
# Where ImWnd lies on ImBack (ImWnd at 24, 32 and ImBack at 8, 22 in the window).
PEN_ON_MONITOR = (16, 10)


def lerp(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


class Canvas:
    """A supersampled RGBA drawing in design units (the picture's own pixels at 96 dpi)."""

    def __init__(self, design, size):
        self.design = design
        self.size = size
        self.k = size * SS / design
        self.img = Image.new("RGBA", (size * SS, size * SS), (0, 0, 0, 0))

    def pt(self, p):
        return (p[0] * self.k, p[1] * self.k)

    def layer(self):
        return Image.new("RGBA", self.img.size, (0, 0, 0, 0))

    def poly(self, points, fill, target=None):
        ImageDraw.Draw(target or self.img).polygon([self.pt(p) for p in points], fill=fill)

    def rrect(self, box, radius, fill, target=None):
        x0, y0, x1, y1 = box
        ImageDraw.Draw(target or self.img).rounded_rectangle(
            [self.pt((x0, y0)), self.pt((x1, y1))], radius=radius * self.k, fill=fill)

    def ellipse(self, box, fill, target=None):
        x0, y0, x1, y1 = box
        ImageDraw.Draw(target or self.img).ellipse([self.pt((x0, y0)), self.pt((x1, y1))], fill=fill)

    def vgradient(self, box, top, bottom, mask_draw):
        """Fills what mask_draw paints (white on a mask) with a vertical gradient over box."""
        mask = Image.new("L", self.img.size, 0)
        mask_draw(ImageDraw.Draw(mask))
        grad = Image.new("RGBA", self.img.size, (0, 0, 0, 0))
        gd = ImageDraw.Draw(grad)
        y0, y1 = int(box[1] * self.k), int(box[3] * self.k) + 1
        for y in range(y0, y1):
            t = (y - y0) / max(1, y1 - y0 - 1)
            gd.line([(0, y), (self.img.size[0], y)], fill=lerp(top, bottom, t) + (255,))
        self.img.paste(grad, (0, 0), mask)

    def composite(self, layer):
        self.img = Image.alpha_composite(self.img, layer)

    def result(self):
        return self.img.resize((self.size, self.size), Image.LANCZOS)


# ---------------------------------------------------------------- the pen

def pen_axis():
    (x0, y0), (x1, y1) = PEN_TIP, PEN_END
    length = math.hypot(x1 - x0, y1 - y0)
    d = ((x1 - x0) / length, (y1 - y0) / length)
    n = (-d[1], d[0])  # to the lower right of the axis
    return length, d, n


def pen_quad(t0, t1, w0, w1, side0=-1.0, side1=1.0):
    """The part of the pen between t0 and t1 along the axis, w the widths, and the strip
    between side0 and side1 of the half width (-1 upper-left edge, +1 lower-right edge)."""
    _, d, n = pen_axis()

    def at(t, w, s):
        return (PEN_TIP[0] + d[0] * t + n[0] * w / 2 * s, PEN_TIP[1] + d[1] * t + n[1] * w / 2 * s)

    return [at(t0, w0, side0), at(t1, w1, side0), at(t1, w1, side1), at(t0, w0, side1)]


def draw_pen(c):
    length, d, n = pen_axis()
    outline = (28, 32, 48, 255)
    W = 6.4  # barrel width
    nib_end, grip_end, band_end, cap_start = 6.6, 9.6, 10.6, length - 4.2
    # A dark silhouette one pixel larger gives the outline.
    sil = c.layer()
    grow = 1.0
    c.poly(pen_quad(-0.6, nib_end, 0 + grow * 1.2, 4.2 + grow * 2), outline, sil)
    c.poly(pen_quad(nib_end - 0.2, length + 0.8, W + grow * 2, W + grow * 2), outline, sil)
    c.composite(sil)

    # Nib: polished steel, a cone with a slit and a lit edge.
    c.poly(pen_quad(0, nib_end, 0.0, 4.2), (176, 184, 198, 255))
    c.poly(pen_quad(0, nib_end, 0.0, 4.2, -1.0, -0.1), (236, 240, 246, 255))
    c.poly(pen_quad(0.4, nib_end, 0.0, 0.55), (60, 66, 84, 255))
    # Grip: dark rubber with rings.
    c.poly(pen_quad(nib_end, grip_end, 4.2, W), (58, 62, 72, 255))
    c.poly(pen_quad(nib_end, grip_end, 4.2, W, -1.0, -0.35), (104, 110, 124, 255))
    # Chrome band.
    c.poly(pen_quad(grip_end, band_end, W, W), (206, 212, 222, 255))
    c.poly(pen_quad(grip_end, band_end, W, W, -1.0, 0.0), (248, 250, 252, 255))
    # Barrel: blue, lit from the upper left.
    c.poly(pen_quad(band_end, cap_start, W, W), (30, 84, 178, 255))
    c.poly(pen_quad(band_end, cap_start, W, W, -1.0, 0.15), (58, 124, 222, 255))
    c.poly(pen_quad(band_end, cap_start, W, W, -0.78, -0.38), (150, 194, 248, 255))
    c.poly(pen_quad(band_end, cap_start, W, W, 0.6, 1.0), (20, 58, 128, 255))
    # End cap, darker, with its clip lying along the lower right side.
    c.poly(pen_quad(cap_start, length, W, W - 1.2), (22, 44, 96, 255))
    c.poly(pen_quad(cap_start, length, W, W - 1.2, -1.0, -0.2), (52, 86, 160, 255))
    c.poly(pen_quad(cap_start, cap_start + 0.6, W, W), (206, 212, 222, 255))
    clip = pen_quad(cap_start - 9.5, length - 0.6, 1.5, 1.5, 0.0, 1.0)
    off = (n[0] * 2.1, n[1] * 2.1)
    clip = [(x + off[0], y + off[1]) for x, y in clip]
    c.poly(clip, (196, 202, 214, 255))


def pen_image(size):
    c = Canvas(32, size)
    draw_pen(c)
    return c.result()


# ---------------------------------------------------------------- the monitor

def draw_monitor(c):
    outline = (36, 40, 50, 255)
    # Stand: neck and foot.
    c.poly([(26.5, 46), (37.5, 46), (39.5, 55), (24.5, 55)], outline)
    c.vgradient((0, 46, 64, 55), (150, 156, 168), (104, 110, 122),
                lambda d: d.polygon([c.pt(p) for p in [(27.5, 46), (36.5, 46), (38.3, 54.5), (25.7, 54.5)]],
                                    fill=255))
    c.rrect((14, 53.5, 50, 61), 3.2, outline)
    c.vgradient((0, 54, 64, 61), (196, 200, 210), (120, 126, 138),
                lambda d: d.rounded_rectangle([c.pt((15, 54.5)), c.pt((49, 60))], radius=2.6 * c.k, fill=255))
    c.rrect((18, 54.6, 46, 55.6), 0.5, (232, 236, 242, 200))
    # Bezel: dark graphite, a bit lighter at the top.
    c.rrect((2, 4, 62, 48), 4.5, outline)
    c.vgradient((0, 5, 64, 47), (92, 98, 112), (50, 54, 64),
                lambda d: d.rounded_rectangle([c.pt((3, 5)), c.pt((61, 47))], radius=3.6 * c.k, fill=255))
    c.rrect((4, 5.2, 60, 6.2), 0.5, (150, 156, 170, 160))
    # Screen: deep blue to light blue, with a soft diagonal glare.
    c.rrect((6, 8, 58, 43), 1.2, (18, 24, 40, 255))
    c.vgradient((0, 9, 64, 42), (42, 96, 196), (126, 186, 244),
                lambda d: d.rectangle([c.pt((7, 9)), c.pt((57, 42))], fill=255))
    glare = c.layer()
    c.poly([(7, 9), (38, 9), (20, 42), (7, 42)], (255, 255, 255, 40), glare)
    c.poly([(7, 9), (24, 9), (7, 30)], (255, 255, 255, 34), glare)
    c.composite(glare)
    # Power light.
    c.ellipse((53.6, 44.4, 55.8, 46.6), (96, 220, 120, 255))


def monitor_image(size):
    c = Canvas(64, size)
    draw_monitor(c)
    return c.result()


def app_icon_image(size):
    """The monitor with the pen on its screen, as the window shows them."""
    c = Canvas(64, size)
    draw_monitor(c)
    pen = Canvas(32, size)  # drawn at the icon's scale, then placed
    pen.k = c.k
    pen.img = c.layer()
    ox, oy = PEN_ON_MONITOR
    global PEN_TIP, PEN_END
    saved = PEN_TIP, PEN_END
    PEN_TIP = (saved[0][0] + ox, saved[0][1] + oy)
    PEN_END = (saved[1][0] + ox, saved[1][1] + oy)
    try:
        draw_pen(pen)
    finally:
        PEN_TIP, PEN_END = saved
    c.composite(pen.img)
    return c.result()


# ---------------------------------------------------------------- file formats

def dib_entry(img):
    """An icon image as a 32-bit DIB with its AND mask (what every Windows version reads)."""
    w, h = img.size
    px = img.load()
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = bytearray()
    for y in range(h - 1, -1, -1):
        for x in range(w):
            r, g, b, a = px[x, y]
            xor += bytes((b, g, r, a))
    stride = ((w + 31) // 32) * 4
    mask = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(stride)
        for x in range(w):
            if px[x, y][3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return header + bytes(xor) + bytes(mask)


def png_entry(img):
    out = io.BytesIO()
    img.save(out, format="PNG", optimize=True)
    return out.getvalue()


def write_icon(path, images, hotspot=None):
    """An .ico (or, with a hot spot, a .cur) holding the images, largest last."""
    kind = 2 if hotspot else 1
    entries = [png_entry(im) if im.size[0] >= 256 else dib_entry(im) for im in images]
    data = struct.pack("<HHH", 0, kind, len(images))
    offset = 6 + 16 * len(images)
    for im, blob in zip(images, entries):
        w, h = im.size
        a, b = hotspot if hotspot else (1, 32)
        data += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, a, b, len(blob), offset)
        offset += len(blob)
    for blob in entries:
        data += blob
    with open(path, "wb") as f:
        f.write(data)


def main():
    os.makedirs(RES, exist_ok=True)
    write_icon(os.path.join(RES, "pen.ico"), [pen_image(s) for s in (32, 48, 64)])
    write_icon(os.path.join(RES, "monitor.ico"), [monitor_image(s) for s in (64, 96, 128)])
    write_icon(os.path.join(RES, "mainicon.ico"), [app_icon_image(s) for s in (16, 32, 48, 256)])
    write_icon(os.path.join(RES, "maincursor.cur"), [pen_image(32)], hotspot=(4, 30))
    if len(sys.argv) > 1:  # a preview directory: the pictures as PNG, and enlarged
        out = sys.argv[1]
        os.makedirs(out, exist_ok=True)
        sheet = Image.new("RGBA", (64 * 6 + 40, 64 * 6 + 20), (236, 233, 216, 255))
        sheet.alpha_composite(monitor_image(64).resize((256, 256), Image.NEAREST), (10, 10))
        sheet.alpha_composite(pen_image(32).resize((128, 128), Image.NEAREST), (276, 10))
        window = Image.new("RGBA", (80, 80), (236, 233, 216, 255))
        window.alpha_composite(monitor_image(64), (8, 8))
        window.alpha_composite(pen_image(32), (8 + PEN_ON_MONITOR[0], 8 + PEN_ON_MONITOR[1]))
        sheet.alpha_composite(window.resize((160, 160), Image.NEAREST), (276, 150))
        sheet.alpha_composite(app_icon_image(16).resize((64, 64), Image.NEAREST), (10, 300))
        sheet.alpha_composite(app_icon_image(48), (90, 300))
        sheet.save(os.path.join(out, "sheet.png"))
        app_icon_image(256).save(os.path.join(out, "icon256.png"))


if __name__ == "__main__":
    main()
