#!/usr/bin/python3
"""The nine editor pictures in Assets/ against what the drawing code relies on: one case per
picture, run by CTest (label artwork; tools/artwork/CMakeLists.txt):

    check_artwork.py --list
    check_artwork.py --facts build/nuvlox-facts.json --case PICTURE [--assets DIR]

Needs python3-numpy, python3-pil (PIL only decodes pixels; the chunk layout is read here
directly) and python3-scipy (make_artwork.py, whose geometry the checks share, draws with it).
Each case prints the geometry it measured and fails with every problem it found.
"""

import colorsys
import math
import os
import struct
import sys
import zlib

from nuvloxtest import cases

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
try:
    import numpy as np
    from PIL import Image

    import make_artwork as art  # noqa: E402  (geometry constants, blade region)
except ImportError:  # each case skips, naming the packages
    np = None

SIZES = {"background.png": (900, 600), "eye.png": (1024, 512), "pupil.png": (512, 512)}
# rough hue (degrees) each blade colour must sit near, in the generator's order
# (make_artwork.BLADE_COLOURS); red is the one the others share their alpha with.
BLADE_HUES = {"red.png": 4, "orange.png": 25, "yellow.png": 42, "green.png": 100,
              "blue.png": 215, "purple.png": 270}
BLADES = list(BLADE_HUES)
for _b in BLADES:
    SIZES[_b] = (600, 600)

failures = []


def check(cond, msg):
    """Notes a problem and goes on, so that a case reports every problem of its picture."""
    if not cond:
        failures.append(msg)
        print("FAIL:", msg)


def chunks(path):
    data = open(path, "rb").read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", path + ": PNG signature")
    pos, out = 8, []
    while pos < len(data):
        n, = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + n]
        crc, = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])
        check(zlib.crc32(kind + body) & 0xFFFFFFFF == crc, "%s: CRC of %s" % (path, kind))
        out.append((kind, body))
        pos += 12 + n
    return out


def check_file(path, name):
    cs = chunks(path)
    kinds = [k for k, _ in cs]
    check(kinds[0] == b"IHDR" and kinds[-1] == b"IEND" and set(kinds[1:-1]) == {b"IDAT"},
          "%s: chunks are %s" % (name, kinds))
    w, h, depth, ctype, comp, filt, inter = struct.unpack(">IIBBBBB", cs[0][1])
    check((w, h) == SIZES[name], "%s: size %dx%d" % (name, w, h))
    check((depth, ctype, comp, filt, inter) == (8, 6, 0, 0, 0), "%s: format %s" % (name, (depth, ctype, comp, filt, inter)))
    img = np.asarray(Image.open(path).convert("RGBA"))
    check(img.shape == (h, w, 4), name + ": decodes")
    return img


def ray_edges(alpha, c, r0, r1, inside_opaque, n=1440, level=128):
    """Radius along each of n rays where alpha crosses level."""
    h, w = alpha.shape
    rs = np.arange(r0, r1, 0.25)
    out = []
    for k in range(n):
        a = 2 * math.pi * k / n
        x = c[0] + rs * math.cos(a) - 0.5
        y = c[1] + rs * math.sin(a) - 0.5
        xi, yi = np.clip(np.round(x).astype(int), 0, w - 1), np.clip(np.round(y).astype(int), 0, h - 1)
        v = alpha[yi, xi] >= level
        if not inside_opaque:
            v = ~v
        # first radius where we are no longer on the inner side
        idx = np.argmin(v) if not v.all() else len(rs) - 1
        out.append(rs[idx])
    return np.array(out)


def fit_circle(c, radii):
    a = 2 * np.pi * np.arange(len(radii)) / len(radii)
    x = c[0] + radii * np.cos(a)
    y = c[1] + radii * np.sin(a)
    A = np.c_[2 * x, 2 * y, np.ones_like(x)]
    sol = np.linalg.lstsq(A, x * x + y * y, rcond=None)[0]
    return sol[0], sol[1], math.sqrt(sol[2] + sol[0] ** 2 + sol[1] ** 2)


def paper_rules(img, name):
    a = img[..., 3]
    check(a.max() == art.PAPER_ALPHA_HI, "%s: top alpha %d" % (name, a.max()))
    check(np.count_nonzero(a == art.PAPER_ALPHA_LO) > 1000 and np.count_nonzero(a == art.PAPER_ALPHA_HI) > 1000,
          name + ": paper body carries alpha 252 and 253")
    for y, x in ((0, 0), (0, -1), (-1, 0), (-1, -1)):
        check(a[y, x] == 0, name + ": corners transparent")
    soft = np.count_nonzero((a > 0) & (a < art.PAPER_ALPHA_LO))
    check(soft > 500, name + ": has a soft fringe (%d px)" % soft)


def check_background(pics, name):
    check(np.all(pics[name][..., 3] == 255), "background fully opaque")


def check_eye(pics, name):
    """The hole and the clip circle."""
    paper_rules(pics[name], name)
    a = pics[name][..., 3].astype(int)
    xx, yy = art.grid(*a.shape)
    radii = ray_edges(a, (512.0, 276.0), 100, 170, inside_opaque=False)
    cx, cy, cr = fit_circle((512.0, 276.0), radii)
    print("eye hole: radius from (512,276) %.2f..%.2f; fitted centre (%.2f, %.2f) radius %.2f"
          % (radii.min(), radii.max(), cx, cy, cr))
    check(134 <= radii.min() and radii.max() <= 143, "eye hole radius range")
    check(abs(cx - 512) < 2 and abs(cy - 276) < 3, "eye hole centre")
    dclip = np.hypot(xx - art.CLIP_C[0], yy - art.CLIP_C[1])
    near = dclip < art.CLIP_R + 30
    holeish = near & (a < art.PAPER_ALPHA_LO)
    print("eye hole: farthest non-opaque pixel centre from clip centre %.2f (clip radius %.2f)"
          % (dclip[holeish].max(), art.CLIP_R))
    check(dclip[holeish].max() <= art.CLIP_R - 1.0, "eye hole stays inside the clip circle")
    check(np.all(a[dclip <= 130] == 0), "eye hole clear inside radius 130")
    check(np.all(a[(dclip > art.CLIP_R - 1.0) & (dclip < art.CLIP_R + 30)] >= art.PAPER_ALPHA_LO),
          "eye paper opaque around the clip circle")


def check_pupil(pics, name):
    """The disc's radius and cover."""
    paper_rules(pics[name], name)
    p = pics[name]
    a = p[..., 3].astype(int)
    xx, yy = art.grid(*a.shape)
    dc = np.hypot(xx - 256, yy - 256)
    pr = ray_edges(a, (256.0, 256.0), 150, 230, inside_opaque=True)
    print("pupil disc: radius %.2f..%.2f (alpha 128 crossing); opaque to %.2f"
          % (pr.min(), pr.max(), dc[a < art.PAPER_ALPHA_LO].min()))
    check(np.all(a[dc <= art.PUPIL_MIN_COVER + 1] >= art.PAPER_ALPHA_LO), "pupil covers the widest opening")
    check(190 <= pr.min() and pr.max() <= 204, "pupil radius about 197")
    check(np.all(a[dc >= 212] == 0), "pupil transparent outside the disc")
    lum = p[..., :3].astype(float).mean(2)
    hl = (xx - 256 < -30) & (yy - 256 < -30) & (lum > 180) & (a >= 252)
    check(np.count_nonzero(hl) > 600, "pupil has an off-white highlight upper left")
    check(np.median(lum[(dc < 150) & ~hl]) < 70, "pupil is black paper")


def check_blade(pics, name):
    """One blade: red's alpha shape, the visible region covered at every opening, its hue."""
    paper_rules(pics[name], name)
    check([n for n, _ in art.BLADE_COLOURS] == BLADES, f"the generator's blades are {art.BLADE_COLOURS}")
    a = pics[name][..., 3]
    a0 = pics[BLADES[0]][..., 3]
    check(np.array_equal(a, a0), name + ": same alpha shape as red")
    for v in np.linspace(0, 1, 11):
        vis = art.blade_visible(*a.shape, vs=[v], margin=2.0)
        check(np.all(a[vis] >= art.PAPER_ALPHA_LO), "%s: covers visible region at v=%.1f" % (name, v))
    body = pics[name][a >= 252][:, :3].astype(float).mean(0) / 255
    hue = colorsys.rgb_to_hsv(*body)[0] * 360
    dh = min(abs(hue - BLADE_HUES[name]), 360 - abs(hue - BLADE_HUES[name]))
    check(dh < 20, "%s: hue %.0f" % (name, hue))
    if name == BLADES[0]:
        for row in (299, 300):
            cols = np.nonzero(a0[row] >= art.PAPER_ALPHA_LO)[0]
            anyc = np.nonzero(a0[row] > 0)[0]
            print("blade row %d: opaque columns %d..%d, any alpha %d..%d"
                  % (row, cols.min(), cols.max(), anyc.min(), anyc.max()))
        ys, xs = np.nonzero(art.blade_visible(*a0.shape))
        print("blade visible region (pixel centres): columns %d..%d, rows %d..%d"
              % (xs.min(), xs.max(), ys.min(), ys.max()))


def picture_case(name):
    def run(facts, options):
        cases.need_modules(("numpy", "python3-numpy"), ("PIL", "python3-pil"), ("scipy", "python3-scipy"))
        folder = options.assets or os.path.join(facts["source_dir"], "Assets")
        # A blade is compared with red, which is read (and checked) beside it.
        names = [name] + ([BLADES[0]] if name in BLADES and name != BLADES[0] else [])
        pics = {n: check_file(os.path.join(folder, n), n) for n in names}
        if name == "background.png":
            check_background(pics, name)
        elif name == "eye.png":
            check_eye(pics, name)
        elif name == "pupil.png":
            check_pupil(pics, name)
        else:
            check_blade(pics, name)
        print("%s: %d bytes" % (name, os.path.getsize(os.path.join(folder, name))))
        cases.check(not failures, "%d problem(s): %s" % (len(failures), "; ".join(failures)))
    return run


def add_options(parser):
    parser.add_argument("--assets", help="the folder of pictures (default: Assets/ in the source tree)")


if __name__ == "__main__":
    cases.run({os.path.splitext(name)[0]: picture_case(name) for name in SIZES},
              add_options=add_options, description=__doc__)
