#!/usr/bin/python3
"""Generate the nine cut-paper pictures of the Nuvlox editor.

Usage:
    /usr/bin/python3 tools/artwork/make_artwork.py [OUTDIR]            # writes Assets/ by default
    /usr/bin/python3 tools/artwork/make_artwork.py --preview PREVIEWDIR [OUTDIR]
                                     # also writes editor composites (not assets)

Needs Debian's python3-numpy and python3-scipy (python3-pil only for --preview).
Everything is drawn from fixed seeds, so a rerun writes byte-identical files.
The PNG writer is our own: 8-bit RGBA, IHDR/IDAT/IEND only.
"""

import math
import os
import struct
import sys
import zlib

import numpy as np
from scipy import ndimage

SEED = 51723

# Paper is never fully opaque: a touch of translucency keeps it reading as paper
# when the editor stacks pictures; the soft torn fringe goes below these values.
PAPER_ALPHA_LO = 252
PAPER_ALPHA_HI = 253

# Geometry shared with the aperture renderer.
EYE_W, EYE_H = 1024, 512
DESIGN_W = 1774.0
CLIP_C = (887.0 * EYE_W / DESIGN_W, 484.0 * EYE_W / DESIGN_W)   # (512.0, 279.37)
CLIP_R = 244.0 * EYE_W / DESIGN_W                                # 140.83
HOLE_C = (512.0, 277.0)
HOLE_R = 138.5
HOLE_MARGIN = 2.7          # hole fringe stays this far inside the clip circle

PUPIL_N = 512
PUPIL_R = 197.0
PUPIL_MIN_COVER = 0.79 / 1.08 * PUPIL_N / 2   # widest opening, in picture pixels

BLADE_N = 600
BLADE_ANCHOR = (800.0 / 1254.0 * BLADE_N, 627.0 / 1254.0 * BLADE_N)
BLADE_THETA = 0.5295988
BLADE_RADIUS = BLADE_N / 4.6          # aperture radius in blade-picture pixels
BLADE_TRAVEL = 0.68 * BLADE_RADIUS    # centre shift from closed to fully open
BLADE_COLOURS = [
    ("red.png", (168, 58, 52)),
    ("orange.png", (214, 118, 50)),
    ("yellow.png", (200, 154, 56)),
    ("green.png", (122, 148, 106)),
    ("blue.png", (66, 104, 160)),
    ("purple.png", (142, 112, 170)),
]


# ----------------------------------------------------------------------------
# PNG output

def _png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def _filter_rows(img):
    """Adaptive per-row filtering (min sum of abs), vectorised."""
    h, w, c = img.shape
    a = img.reshape(h, w * c).astype(np.int16)
    left = np.zeros_like(a)
    left[:, c:] = a[:, :-c]
    up = np.zeros_like(a)
    up[1:] = a[:-1]
    ul = np.zeros_like(a)
    ul[1:, c:] = a[:-1, :-c]
    p = left + up - ul
    pa, pb, pc = np.abs(p - left), np.abs(p - up), np.abs(p - ul)
    paeth = np.where((pa <= pb) & (pa <= pc), left, np.where(pb <= pc, up, ul))
    cands = [a, a - left, a - up, a - ((left + up) >> 1), a - paeth]
    cands = [(x & 0xFF).astype(np.uint8) for x in cands]
    score = np.stack([np.abs(x.astype(np.int8).astype(np.int32)).sum(1) for x in cands])
    best = score.argmin(0)
    out = np.empty((h, w * c + 1), np.uint8)
    out[:, 0] = best
    for f in range(5):
        rows = best == f
        out[rows, 1:] = cands[f][rows]
    return out.tobytes()


def write_png(path, rgba):
    h, w, _ = rgba.shape
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)
    z = zlib.compress(_filter_rows(rgba), 9)
    data = (b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", ihdr) + _png_chunk(b"IDAT", z)
            + _png_chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)
    return len(data)


# ----------------------------------------------------------------------------
# noise and small helpers

def grid(h, w):
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64)
    return xx + 0.5, yy + 0.5


def noise(rng, shape, sigma):
    n = ndimage.gaussian_filter(rng.standard_normal(shape), sigma, mode="wrap")
    return n / (n.std() + 1e-12)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3 - 2 * t)


def fibres(rng, shape, length=5.0, count=3):
    """Streaky paper fibre: oriented blurred noise at a few angles."""
    acc = np.zeros(shape)
    for _ in range(count):
        n = ndimage.gaussian_filter(rng.standard_normal(shape), (0.45, length), mode="wrap")
        ang = rng.uniform(0, 180)
        acc += ndimage.rotate(n, ang, reshape=False, order=1, mode="reflect")
    return acc / (acc.std() + 1e-12)


def _tri_height(rng, shape, spacing, amp):
    """Piecewise-planar height over a random triangulation: flat facets meeting
    in straight creases, the way crushed paper settles."""
    from scipy.interpolate import LinearNDInterpolator
    h, w = shape
    # jittered hex grid: irregular, but without the slivers of pure random points
    gy_, gx_ = np.mgrid[-1:h / (spacing * 0.866) + 2, -1:w / spacing + 2]
    px = (gx_ + 0.5 * (gy_ % 2)) * spacing
    py = gy_ * spacing * 0.866
    pts = np.c_[px.ravel(), py.ravel()] + rng.uniform(-0.38, 0.38, (px.size, 2)) * spacing
    ring = []
    for x in np.linspace(-2 * spacing, w + 2 * spacing, 12):
        ring += [(x, -2 * spacing), (x, h + 2 * spacing)]
    for y in np.linspace(-2 * spacing, h + 2 * spacing, 12):
        ring += [(-2 * spacing, y), (w + 2 * spacing, y)]
    pts = np.vstack([pts, ring])
    z = rng.normal(0, amp, len(pts))
    xx, yy = grid(h, w)
    return LinearNDInterpolator(pts, z)(xx, yy)


def crumple(rng, shape, cell=70.0, facet=0.22, folds=10, fold_amp=0.35, undulate=0.6):
    """Surface gradient and crease map of crumpled paper: two scales of
    triangulated facets, a few long folds right through, and a slow swell."""
    h, w = shape
    xx, yy = grid(h, w)
    hgt = _tri_height(rng, shape, cell, facet * cell * 0.5)
    hgt += _tri_height(rng, shape, cell * 0.45, facet * cell * 0.45 * 0.3)
    warp = noise(rng, shape, 30) * 5.0
    for _ in range(folds):
        px, py = rng.uniform(0, w), rng.uniform(0, h)
        ang = rng.uniform(0, math.pi)
        nx, ny = math.cos(ang), math.sin(ang)
        d = (xx - px) * nx + (yy - py) * ny + warp
        along = -(xx - px) * ny + (yy - py) * nx
        length = rng.uniform(0.25, 0.8) * max(h, w)
        env = np.exp(-(along / length) ** 2)
        fall = rng.uniform(15, 45)
        a = rng.normal(0, fold_amp) * fall
        # a fold is a ridge or a valley that flattens out away from the line
        hgt += a * (1 - np.exp(-np.sqrt(d * d + 1.0) / fall)) * env
    hgt += noise(rng, shape, 45) * 25.0 * undulate
    # facets are never quite flat: a gentle buckle inside each
    hgt += noise(rng, shape, 7) * 0.9 * facet * cell / 15.0
    hgt = ndimage.gaussian_filter(hgt, 0.7)
    gy, gx = np.gradient(hgt)
    crease = ndimage.laplace(hgt)
    return gx, gy, crease


LIGHT = np.array([-0.5, -0.62, 0.8])
LIGHT = LIGHT / np.linalg.norm(LIGHT)


def shade(gx, gy):
    """Lambert term relative to a flat sheet (1.0), and a soft sheen term."""
    nz = 1.0 / np.sqrt(1 + gx * gx + gy * gy)
    ndl = (-gx * LIGHT[0] - gy * LIGHT[1] + LIGHT[2]) * nz
    f = ndl / LIGHT[2]
    half = LIGHT + np.array([0, 0, 1.0])
    half /= np.linalg.norm(half)
    ndh = (-gx * half[0] - gy * half[1] + half[2]) * nz
    sheen = np.clip(ndh, 0, 1) ** 40
    return f, sheen


def polygon_sdf(poly, h, w, ss=4, pad=24):
    """Signed distance (pixels, positive inside) of a closed polygon, via an
    exact EDT on a supersampled raster of its bounding box (deterministic, no
    external rasteriser). Far outside the box the value is just -pad."""
    x0 = max(0, int(math.floor(poly[:, 0].min())) - pad)
    x1 = min(w, int(math.ceil(poly[:, 0].max())) + pad)
    y0 = max(0, int(math.floor(poly[:, 1].min())) - pad)
    y1 = min(h, int(math.ceil(poly[:, 1].max())) + pad)
    out = np.full((h, w), -float(pad))
    ch, cw = y1 - y0, x1 - x0
    mask = rasterise((poly - (x0, y0)) * ss, ch * ss, cw * ss)
    din = ndimage.distance_transform_edt(mask)
    dout = ndimage.distance_transform_edt(~mask)
    sd = np.where(mask, din - 0.5, -(dout - 0.5)) / ss
    out[y0:y1, x0:x1] = np.maximum(sd.reshape(ch, ss, cw, ss).mean(axis=(1, 3)), -float(pad))
    return out


def rasterise(poly, H, W):
    """Even-odd scanline fill of a polygon at pixel centres."""
    mask = np.zeros((H, W), bool)
    x0, y0 = poly[:, 0], poly[:, 1]
    x1, y1 = np.roll(x0, -1), np.roll(y0, -1)
    ys = np.arange(H) + 0.5
    ymin, ymax = int(max(0, np.floor(poly[:, 1].min()))), int(min(H, np.ceil(poly[:, 1].max()) + 1))
    for yi in range(ymin, ymax):
        y = ys[yi]
        cross = ((y0 <= y) & (y1 > y)) | ((y1 <= y) & (y0 > y))
        if not cross.any():
            continue
        xs = x0[cross] + (y - y0[cross]) * (x1[cross] - x0[cross]) / (y1[cross] - y0[cross])
        xs.sort()
        for a, b in zip(xs[0::2], xs[1::2]):
            ia = int(max(0, math.ceil(a - 0.5)))
            ib = int(min(W, math.floor(b - 0.5) + 1))
            if ib > ia:
                mask[yi, ia:ib] = True
    return mask


def resample_closed(pts, spacing):
    p = np.vstack([pts, pts[:1]])
    seg = np.hypot(*np.diff(p, axis=0).T)
    s = np.r_[0, np.cumsum(seg)]
    n = max(8, int(s[-1] / spacing))
    t = np.linspace(0, s[-1], n, endpoint=False)
    return np.c_[np.interp(t, s, p[:, 0]), np.interp(t, s, p[:, 1])], s[-1]


def hand_cut(rng, pts, amp=1.6, knot=(12, 30)):
    """Hand-cut wobble: slow sideways drift plus short straight scissor runs."""
    p, perim = resample_closed(pts, 2.0)
    n = len(p)
    t = np.arange(n) / n
    off = np.zeros(n)
    for k in range(1, 40):
        wl = perim / k
        if wl < 25:
            break
        off += rng.normal(0, 1) * (wl / 250.0) ** 0.7 * np.sin(2 * math.pi * k * t + rng.uniform(0, 6.3))
    off *= amp / (off.std() + 1e-9)
    nxt, prv = np.roll(p, -1, 0), np.roll(p, 1, 0)
    tang = nxt - prv
    tang /= np.hypot(tang[:, :1], tang[:, 1:]) + 1e-12
    nrm = np.c_[tang[:, 1], -tang[:, 0]]
    q = p + nrm * off[:, None]
    # keep only knots every 12..30 px: straight runs between them, like scissor snips
    keep = [0]
    acc = 0.0
    gap = rng.uniform(*knot)
    for i in range(1, n):
        acc += 2.0
        if acc >= gap:
            keep.append(i)
            acc = 0.0
            gap = rng.uniform(*knot)
    return q[keep]


# ----------------------------------------------------------------------------
# paper material

class Edge:
    """Torn-edge profile shared by pictures that must have the same alpha."""

    def __init__(self, rng, shape, soft=2.2, fringe=3.5, jag=1.0):
        self.jag = (noise(rng, shape, 0.9) * 0.55 + noise(rng, shape, 3.5) * 0.75) * jag
        self.band = 1.7 + 1.3 * smoothstep(-1.5, 1.5, noise(rng, shape, 3.0)) + 3.5 * smoothstep(0.2, 2.0, noise(rng, shape, 9.0))
        self.core_jag = noise(rng, shape, 1.2) * 0.9 + noise(rng, shape, 4) * 0.6
        self.fib = np.clip(fibres(rng, shape, 3.0, 3) - 1.3, 0, None)
        self.grain = noise(rng, shape, 0.7)
        self.soft = soft
        self.fringe = fringe

    def coverage(self, sd):
        d = sd + self.jag
        c = smoothstep(-0.6, self.soft, d)
        # loose fibres sticking out past the tear
        fr = np.clip(self.fib * 0.55, 0, 0.7) * smoothstep(-self.fringe, -0.2, d) * (d < 0.6)
        return np.maximum(c, fr)

    def core(self, sd):
        """1 where the torn white core shows, 0 on the coloured face."""
        return 1.0 - smoothstep(self.band - 0.9, self.band + 0.9, sd + self.core_jag)


def paper_face(rng, shape, base, cell=70.0, facet=0.22, folds=10, fold_amp=0.35,
               fibre_amp=0.06, grain_amp=0.024, dark=False, tone_amp=0.035, crease_amp=0.6):
    """Crumpled-paper surface colour (float RGB, 0..255) and its gradient."""
    gx, gy, crease = crumple(rng, shape, cell, facet, folds, fold_amp)
    f, sheen = shade(gx, gy)
    fib = fibres(rng, shape, 5.0, 3)
    grain = noise(rng, shape, 0.65)
    tone = noise(rng, shape, 60)
    base = np.array(base, float)
    # valleys of sharp creases hold a little shadow, ridges catch a little light
    cr = np.tanh(crease * 3.0) * crease_amp
    lum = (1 + 0.85 * (f - 1)) * (1 + tone_amp * tone) * (1 + grain_amp * grain + fibre_amp * np.clip(fib - 0.8, 0, None))
    lum *= 1 - 0.10 * np.clip(cr, 0, None) + 0.05 * np.clip(-cr, 0, None)
    col = base[None, None, :] * lum[..., None]
    if dark:
        # dark paper shows its creases as grey sheen rather than by darkening
        col += (np.clip(f - 1, 0, None) * 45 + sheen * 18 + 5 * np.clip(fib - 1.0, 0, None)
                + 12 * np.clip(-cr, 0, None))[..., None]
    else:
        col += (sheen * 14)[..., None]
    return col, (gx, gy)


def core_colour(gx, gy, tint=(243, 240, 230), amount=0.5):
    f, _ = shade(gx * amount, gy * amount)
    return np.array(tint, float)[None, None, :] * np.clip(f, 0.75, 1.15)[..., None]


def layer(face, grad, sd, edge, core_tint=(244, 241, 232), cov=None):
    """One sheet: colour (float RGB) and coverage (0..1)."""
    if cov is None:
        cov = edge.coverage(sd)
    core = edge.core(sd)
    corec = core_colour(*grad, tint=core_tint)
    col = face * (1 - core[..., None]) + corec * core[..., None]
    # the torn lip throws a hairline shadow onto the coloured face
    lip = smoothstep(0.0, 1.2, sd + edge.core_jag - edge.band) * (1 - smoothstep(1.2, 3.0, sd + edge.core_jag - edge.band))
    col *= (1 - 0.10 * lip)[..., None]
    return col, cov


def over(layers):
    """Stack (colour, coverage) from bottom to top; returns colour, coverage."""
    col = np.zeros(layers[0][0].shape)
    cov = np.zeros(layers[0][1].shape)
    for c, a in layers:
        col = c * a[..., None] + col * (1 - a[..., None])
        cov = a + cov * (1 - a)
    return col, cov


def cast_shadow(cov, dx=2.5, dy=3.5, sigma=3.0, strength=0.4):
    s = ndimage.shift(cov, (dy, dx), order=1, mode="constant")
    s = ndimage.gaussian_filter(s, sigma)
    return 1 - strength * s * (1 - cov)


def finish(col, cov, edge):
    """RGBA bytes: paper alpha 252/253 by fibre grain, fringe below that."""
    body = np.where(edge.grain > 0.0, PAPER_ALPHA_HI, PAPER_ALPHA_LO).astype(float)
    a = np.floor(body * cov + 0.5)
    a[cov >= 0.999] = body[cov >= 0.999]
    a = a.astype(np.uint8)
    rgb = np.clip(np.floor(col + 0.5), 0, 255).astype(np.uint8)
    rgb[a == 0] = 0
    return np.dstack([rgb, a])


# ----------------------------------------------------------------------------
# eye

def almond(x0, y0, x1, y1, up, down, bulge=0.85, n=180, skew=0.0):
    t = np.linspace(0, 1, n)
    ts = t + skew * t * (1 - t)
    g = np.sin(math.pi * ts) ** bulge
    x = x0 + (x1 - x0) * t
    yc = y0 + (y1 - y0) * t
    top = np.c_[x, yc - up * g]
    bot = np.c_[x[::-1], (yc + down * g)[::-1]]
    return np.vstack([top, bot[1:-1]])


def curve_y(poly_top_x, poly_top_y, x):
    return np.interp(x, poly_top_x, poly_top_y)


def lash(base, direction, length, w0, w1, bend, rng):
    d = np.array(direction) / np.hypot(*direction)
    nrm = np.array([-d[1], d[0]])
    t = np.linspace(0, 1, 12)
    centre = base[None, :] + d[None, :] * (t * length)[:, None] + nrm[None, :] * (bend * t ** 2)[:, None]
    half = (w0 + (w1 - w0) * t) / 2
    left = centre + nrm[None, :] * half[:, None]
    right = centre - nrm[None, :] * half[:, None]
    # snipped tip: a slanted straight cut
    slant = rng.uniform(-0.45, 0.45) * w1
    left[-1] += d * slant
    right[-1] -= d * slant
    return np.vstack([left, right[::-1]])


def hole_radius(rng, nang=2048):
    ang = np.arange(nang) * 2 * math.pi / nang
    r = np.full(nang, HOLE_R)
    for k in range(2, 14):
        r += rng.normal(0, 1.5 / k ** 0.6) * np.cos(k * ang + rng.uniform(0, 6.3))
    # short straight snips, as left by scissors going round a circle
    knots = np.sort(rng.uniform(0, 2 * math.pi, 46))
    rk = np.interp(knots, ang, r) + rng.normal(0, 0.35, len(knots))
    r = np.interp(ang, np.r_[knots - 2 * math.pi, knots, knots + 2 * math.pi], np.r_[rk, rk, rk])
    # never let the hole (and its fringe) get past the renderer's clip circle
    dx, dy = HOLE_C[0] - CLIP_C[0], HOLE_C[1] - CLIP_C[1]
    cx, sy = np.cos(ang), np.sin(ang)
    b = dx * cx + dy * sy
    reach = -b + np.sqrt(b * b - (dx * dx + dy * dy - CLIP_R ** 2))
    limit = reach - HOLE_MARGIN
    # soft limit: squash the overshoot instead of flattening it
    over_ = r - (limit - 1.5)
    r = np.where(over_ > 0, limit - 1.5 + 1.5 * np.tanh(over_ / 1.5), r)
    return ang, r


def polar_sd(xx, yy, c, ang, r):
    dx, dy = xx - c[0], yy - c[1]
    rho = np.hypot(dx, dy)
    th = np.mod(np.arctan2(dy, dx), 2 * math.pi)
    rr = np.interp(th, np.r_[ang, 2 * math.pi], np.r_[r, r[0]])
    return rr - rho


def make_eye(rng):
    h, w = EYE_H, EYE_W
    shape = (h, w)
    xx, yy = grid(h, w)
    edge = Edge(rng, shape)
    edge2 = Edge(rng, shape)

    outer = almond(34, 300, 990, 280, 216, 184, bulge=0.8, skew=0.05)
    inner = almond(90, 298, 936, 282, 184, 154, bulge=0.74, skew=0.05)
    outer_c = hand_cut(rng, outer, 2.0)
    inner_c = hand_cut(rng, inner, 1.6)
    sd_outer = polygon_sdf(outer_c, h, w)
    sd_inner = polygon_sdf(inner_c, h, w)

    ang, hr = hole_radius(rng)
    sd_hole = polar_sd(xx, yy, HOLE_C, ang, hr)          # positive inside the hole

    # lashes: strips glued behind the dark almond, fanning away from the middle
    lashes = []
    top_x, top_y = outer[:180, 0], outer[:180, 1]
    bot = outer[180:][::-1]
    for i, xb in enumerate(np.linspace(205, 830, 7)):
        xb += rng.uniform(-12, 12)
        yb = np.interp(xb, top_x, top_y) + 20
        lean = (xb - 512) / 430.0
        dirv = (lean * 0.85 + rng.uniform(-0.08, 0.08), -1.0)
        length = 64 + 26 * abs(lean) + rng.uniform(-5, 5)
        lashes.append(lash(np.array([xb, yb]), dirv, length, rng.uniform(30, 36), rng.uniform(15, 19),
                           lean * 10, rng))
    for xb in (252, 352, 672, 772):
        xb += rng.uniform(-10, 10)
        yb = np.interp(xb, bot[:, 0], bot[:, 1]) - 20
        lean = (xb - 512) / 430.0
        dirv = (lean * 0.9 + rng.uniform(-0.08, 0.08), 1.0)
        length = 46 + rng.uniform(-4, 4) + 18 * abs(lean)
        lashes.append(lash(np.array([xb, yb]), dirv, length, rng.uniform(27, 31), rng.uniform(13, 16),
                           -lean * 8, rng))
    sd_lash = np.full(shape, -1e3)
    for lp in lashes:
        sd_lash = np.maximum(sd_lash, polygon_sdf(hand_cut(rng, lp, 0.7, (8, 18)), h, w))

    # every sheet has the hole punched through; the dark ones a little wider
    sd_dark = np.minimum(sd_outer, -(sd_hole + 5.0))
    sd_white = np.minimum(sd_inner, -sd_hole)
    sd_lash = np.minimum(sd_lash, -(sd_hole + 5.0))

    lash_face, lash_grad = paper_face(rng, shape, (54, 54, 59), cell=40, facet=0.28, folds=14, dark=True)
    dark_face, dark_grad = paper_face(rng, shape, (70, 70, 75), cell=75, facet=0.25, folds=12, dark=True)
    white_face, white_grad = paper_face(rng, shape, (238, 234, 222), cell=60, facet=0.15, folds=12, fold_amp=0.24)

    L_lash = layer(lash_face, lash_grad, sd_lash, edge2, core_tint=(226, 224, 218))
    L_dark = layer(dark_face, dark_grad, sd_dark, edge, core_tint=(230, 228, 221))
    # the hole is cut with scissors: a tighter edge than the torn outline, so it
    # can sit close to the clip circle without its fringe crossing it
    hole_edge = Edge(rng, shape, soft=1.2, fringe=1.2, jag=0.35)
    # and where the fringe would still reach the clip circle, the paper is whole
    dclip = np.hypot(xx - CLIP_C[0], yy - CLIP_C[1])
    cov_hole = np.maximum(hole_edge.coverage(-sd_hole), smoothstep(CLIP_R - 2.4, CLIP_R - 1.3, dclip))
    cov_white = edge2.coverage(sd_inner) * cov_hole
    L_white = layer(white_face, white_grad, sd_white, edge2, core_tint=(250, 248, 242), cov=cov_white)
    # each sheet shades the one beneath it
    sh = cast_shadow(L_dark[1], strength=0.5)
    L_lash = (L_lash[0] * sh[..., None], L_lash[1])
    sh = cast_shadow(L_white[1], 2.0, 3.0, 2.6, 0.55)
    L_dark = (L_dark[0] * sh[..., None], L_dark[1])
    # the white of the eye darkens a little towards the lids and into the hole
    wshade = 0.86 + 0.14 * smoothstep(0, 26, sd_inner)
    wshade *= 0.9 + 0.1 * smoothstep(0, 14, -sd_hole)
    L_white = (L_white[0] * wshade[..., None], L_white[1])

    col, cov = over([L_lash, L_dark, L_white])
    return finish(col, cov, edge), dict(ang=ang, r=hr)


# ----------------------------------------------------------------------------
# pupil

def make_pupil(rng):
    n = PUPIL_N
    shape = (n, n)
    xx, yy = grid(n, n)
    edge = Edge(rng, shape)
    c = (n / 2.0, n / 2.0)
    ang = np.arange(2048) * 2 * math.pi / 2048
    r = np.full(2048, PUPIL_R)
    for k in range(2, 12):
        r += rng.normal(0, 1.3 / k ** 0.5) * np.cos(k * ang + rng.uniform(0, 6.3))
    knots = np.sort(rng.uniform(0, 2 * math.pi, 52))
    rk = np.interp(knots, ang, r)
    r = np.interp(ang, np.r_[knots - 2 * math.pi, knots, knots + 2 * math.pi], np.r_[rk, rk, rk])
    sd = polar_sd(xx, yy, c, ang, r)
    face, grad = paper_face(rng, shape, (27, 27, 30), cell=55, facet=0.3, folds=14, fold_amp=0.45, dark=True)
    # a slightly domed disc: lighter towards the light
    dome = 1 + 0.10 * ((c[0] - xx) * 0.6 + (c[1] - yy) * 0.8) / PUPIL_R
    face = face * dome[..., None]
    L_disc = layer(face, grad, sd, edge, core_tint=(214, 212, 206))

    # the highlight: a small scrap of off-white paper glued on, upper left
    hc = np.array([c[0] - 80, c[1] - 86])
    t = np.linspace(0, 2 * math.pi, 90, endpoint=False)
    rad = 1 + 0.08 * np.sin(3 * t + 1.0) + 0.05 * np.cos(5 * t)
    e = np.c_[35 * rad * np.cos(t), 23 * rad * np.sin(t)]
    rot = -0.62
    e = e @ np.array([[math.cos(rot), math.sin(rot)], [-math.sin(rot), math.cos(rot)]])
    hi = hand_cut(rng, e + hc, 0.9, (7, 15))
    sd_hi = polygon_sdf(hi, n, n)
    hface, hgrad = paper_face(rng, shape, (230, 226, 212), cell=22, facet=0.25, folds=4, fold_amp=0.3)
    L_hi = layer(hface, hgrad, sd_hi, Edge(rng, shape), core_tint=(252, 250, 245))
    L_disc = (L_disc[0] * cast_shadow(L_hi[1], 2.0, 3.0, 2.5, 0.6)[..., None], L_disc[1])
    col, cov = over([L_disc, L_hi])
    return finish(col, cov, edge), dict(ang=ang, r=r)


# ----------------------------------------------------------------------------
# blades

def blade_outline():
    """Sickle: a big convex arc on the right, a concave bite out of the left,
    with the lower horn curled a little, like a comma."""
    co, ro = np.array([300.0, 300.0]), 235.0
    ci, ri = np.array([111.0, 290.0]), 211.0
    # horn points: where the circles meet
    d = ci - co
    dist = np.hypot(*d)
    a = (ro ** 2 - ri ** 2 + dist ** 2) / (2 * dist)
    hh = math.sqrt(ro ** 2 - a ** 2)
    base = co + d * a / dist
    perp = np.array([-d[1], d[0]]) / dist
    p_top = base - perp * hh if (base - perp * hh)[1] < 300 else base + perp * hh
    p_bot = base + perp * hh if (base + perp * hh)[1] > 300 else base - perp * hh
    a_top_o = math.atan2(p_top[1] - co[1], p_top[0] - co[0])
    a_bot_o = math.atan2(p_bot[1] - co[1], p_bot[0] - co[0])
    a_top_i = math.atan2(p_top[1] - ci[1], p_top[0] - ci[0])
    a_bot_i = math.atan2(p_bot[1] - ci[1], p_bot[0] - ci[0])
    to = np.linspace(a_top_o, a_bot_o, 220)
    outer = co + ro * np.c_[np.cos(to), np.sin(to)]
    ti = np.linspace(a_bot_i, a_top_i, 180)[1:-1]
    inner = ci + ri * np.c_[np.cos(ti), np.sin(ti)]
    pts = np.vstack([outer, inner])
    # curl the horns: pull points near each tip towards the left
    for tip, k in ((p_top, 26.0), (p_bot, 40.0)):
        dd = np.hypot(pts[:, 0] - tip[0], pts[:, 1] - tip[1])
        wgt = np.exp(-(dd / 95.0) ** 2)
        pts[:, 0] -= k * wgt
        pts[:, 1] += (6.0 if tip is p_top else -12.0) * wgt
    return pts


def blade_visible(h, w, vs=np.linspace(0, 1, 101), margin=0.0):
    """Union over openings v of the part of a blade picture the renderer can
    show: right of the inner edge (which wanders to 0.996 e at most), inside
    the sector of half-angle theta about the aperture centre, within the
    aperture radius. margin grows every bound outwards by that many pixels."""
    xx, yy = grid(h, w)
    ax, ay = BLADE_ANCHOR
    vis = np.zeros((h, w), bool)
    for v in vs:
        dv = v * BLADE_TRAVEL
        cx = ax - dv
        dx, dy = xx - cx, yy - ay
        rho = np.hypot(dx, dy)
        ok = xx >= ax - 0.004 * dv - margin
        ok &= rho <= BLADE_RADIUS + margin
        # distance beyond the sector's rays
        s, c = math.sin(BLADE_THETA), math.cos(BLADE_THETA)
        ok &= (np.abs(dy) * c - dx * s) <= margin
        ok &= dx >= -margin
        vis |= ok
    return vis


def make_blades(rng):
    n = BLADE_N
    shape = (n, n)
    edge = Edge(rng, shape)
    outline = hand_cut(rng, blade_outline(), 1.8)
    sd = polygon_sdf(outline, n, n)
    cov_shape = edge.coverage(sd)
    out = []
    for name, base in BLADE_COLOURS:
        sub = np.random.default_rng(rng.integers(1 << 62))
        face, grad = paper_face(sub, shape, base, cell=62, facet=0.22, folds=11, fold_amp=0.36)
        col, cov = layer(face, grad, sd, edge)
        # the big sickle bows slightly: lit along its outer curve
        bow = 1 + 0.05 * smoothstep(-40, 60, sd) - 0.05 * smoothstep(60, 140, sd)
        col *= bow[..., None]
        assert np.array_equal(cov, cov_shape)
        out.append((name, finish(col, cov, edge)))
    return out, outline


# ----------------------------------------------------------------------------
# background: aged lined paper with pencil work

def glyphs():
    """Single-stroke capitals in a 1 x 1 box (y down, 1 = baseline)."""
    def arc(cx, cy, rx, ry, a0, a1, k=14):
        t = np.radians(np.linspace(a0, a1, k))
        return list(zip(cx + rx * np.cos(t), cy + ry * np.sin(t)))
    g = {
        "A": [[(0, 1), (0.5, 0), (1, 1)], [(0.22, 0.6), (0.78, 0.6)]],
        "B": [[(0, 1), (0, 0)] + [(0.1, 0)] + arc(0.52, 0.24, 0.42, 0.24, -90, 90) + [(0, 0.48)],
              [(0.05, 0.48)] + arc(0.52, 0.74, 0.48, 0.26, -90, 90) + [(0, 1)]],
        "C": [arc(0.55, 0.5, 0.5, 0.5, -40, -320, 20)],
        "D": [[(0, 1), (0, 0), (0.3, 0)] + arc(0.35, 0.5, 0.62, 0.5, -90, 90, 18) + [(0, 1)]],
        "E": [[(0.9, 0), (0, 0), (0, 1), (0.95, 1)], [(0, 0.5), (0.7, 0.5)]],
        "F": [[(0.9, 0), (0, 0), (0, 1)], [(0, 0.5), (0.7, 0.5)]],
        "G": [arc(0.55, 0.5, 0.5, 0.5, -40, -340, 20) + [(0.95, 0.55), (0.6, 0.55)]],
        "H": [[(0, 0), (0, 1)], [(1, 0), (1, 1)], [(0, 0.5), (1, 0.5)]],
        "I": [[(0.5, 0), (0.5, 1)]],
        "J": [[(0.9, 0), (0.9, 0.65)] + arc(0.5, 0.65, 0.4, 0.35, 0, 170)],
        "K": [[(0, 0), (0, 1)], [(0.95, 0), (0, 0.6)], [(0.3, 0.4), (1, 1)]],
        "L": [[(0, 0), (0, 1), (0.9, 1)]],
        "M": [[(0, 1), (0.05, 0), (0.5, 0.7), (0.95, 0), (1, 1)]],
        "N": [[(0, 1), (0, 0), (1, 1), (1, 0)]],
        "O": [arc(0.5, 0.5, 0.5, 0.5, -90, 275, 24)],
        "P": [[(0, 1), (0, 0), (0.45, 0)] + arc(0.45, 0.26, 0.5, 0.26, -90, 90) + [(0, 0.52)]],
        "Q": [arc(0.5, 0.5, 0.5, 0.5, -90, 275, 24), [(0.55, 0.7), (1, 1.05)]],
        "R": [[(0, 1), (0, 0), (0.45, 0)] + arc(0.45, 0.26, 0.5, 0.26, -90, 90) + [(0, 0.52)],
              [(0.35, 0.52), (1, 1)]],
        "S": [arc(0.5, 0.26, 0.45, 0.26, -20, -270, 12) + arc(0.5, 0.74, 0.5, 0.26, -90, 160, 14)],
        "T": [[(0, 0), (1, 0)], [(0.5, 0), (0.5, 1)]],
        "U": [[(0, 0), (0, 0.6)] + arc(0.5, 0.6, 0.5, 0.4, 180, 0) + [(1, 0)]],
        "V": [[(0, 0), (0.5, 1), (1, 0)]],
        "W": [[(0, 0), (0.25, 1), (0.5, 0.35), (0.75, 1), (1, 0)]],
        "X": [[(0, 0), (1, 1)], [(1, 0), (0, 1)]],
        "Y": [[(0, 0), (0.5, 0.5), (1, 0)], [(0.5, 0.5), (0.5, 1)]],
        "Z": [[(0, 0), (1, 0), (0, 1), (1, 1)]],
        "0": [arc(0.5, 0.5, 0.45, 0.5, -90, 275, 22)],
        "1": [[(0.2, 0.2), (0.55, 0), (0.55, 1)]],
        "2": [arc(0.5, 0.3, 0.45, 0.3, -160, 20, 12) + [(0, 1), (1, 1)]],
        "3": [arc(0.45, 0.25, 0.45, 0.25, -160, 90, 12) + arc(0.45, 0.73, 0.5, 0.27, -90, 160, 12)],
        "4": [[(0.75, 1), (0.75, 0), (0, 0.7), (1, 0.7)]],
        "5": [[(0.9, 0), (0.1, 0), (0.05, 0.45)] + arc(0.45, 0.68, 0.5, 0.32, -120, 150, 14)],
        "6": [arc(0.5, 0.68, 0.45, 0.32, 180, 540, 18)[:-3] + [(0.1, 0.5), (0.6, 0)]],
        "7": [[(0, 0), (1, 0), (0.35, 1)]],
        "8": [arc(0.5, 0.25, 0.4, 0.25, 90, 450, 16) + arc(0.5, 0.74, 0.48, 0.26, -90, 270, 16)],
        "9": [arc(0.5, 0.32, 0.45, 0.32, 0, 360, 16) + [(0.95, 0.3), (0.6, 1)]],
        "-": [[(0.15, 0.55), (0.85, 0.55)]],
        ".": [[(0.45, 0.95), (0.55, 1.0)]],
        ",": [[(0.55, 0.9), (0.4, 1.15)]],
        "/": [[(0.9, 0), (0.1, 1)]],
        ":": [[(0.5, 0.3), (0.52, 0.35)], [(0.5, 0.85), (0.52, 0.9)]],
        "%": [[(0.95, 0), (0.05, 1)], arc(0.2, 0.18, 0.16, 0.18, 0, 360, 10), arc(0.8, 0.82, 0.16, 0.18, 0, 360, 10)],
        "=": [[(0.1, 0.4), (0.9, 0.4)], [(0.1, 0.7), (0.9, 0.7)]],
        "+": [[(0.1, 0.55), (0.9, 0.55)], [(0.5, 0.2), (0.5, 0.9)]],
        "?": [arc(0.5, 0.28, 0.42, 0.28, -170, 90, 12) + [(0.5, 0.72)], [(0.5, 0.95), (0.52, 1.0)]],
        "!": [[(0.5, 0), (0.5, 0.72)], [(0.5, 0.95), (0.52, 1.0)]],
        ">": [[(0.1, 0.1), (0.9, 0.55), (0.1, 1)]],
        "<": [[(0.9, 0.1), (0.1, 0.55), (0.9, 1)]],
        "'": [[(0.5, 0), (0.45, 0.25)]],
    }
    widths = {"I": 0.25, "1": 0.6, ".": 0.3, ",": 0.3, ":": 0.3, "!": 0.3, "'": 0.3, "M": 1.1, "W": 1.2}
    return g, widths


class Pencil:
    """Graphite accumulates per stroke; the paper's tooth decides where it sticks."""

    def __init__(self, rng, shape):
        self.rng = rng
        self.D = np.zeros(shape)
        self.h, self.w = shape

    def stroke(self, pts, width=1.6, pressure=0.8, jitter=0.6, taper=0.12, target=None):
        rng = self.rng
        D = self.D if target is None else target
        pts = np.asarray(pts, float)
        if len(pts) < 2:
            return
        seg = np.hypot(*np.diff(pts, axis=0).T)
        s = np.r_[0, np.cumsum(seg)]
        L = s[-1]
        if L < 0.5:
            return
        m = max(4, int(L / 0.5))
        t = np.linspace(0, L, m)
        q = np.c_[np.interp(t, s, pts[:, 0]), np.interp(t, s, pts[:, 1])]
        # a hand never draws quite straight: slow sideways tremor
        tang = np.gradient(q, axis=0)
        tang /= np.hypot(tang[:, :1], tang[:, 1:]) + 1e-9
        nrm = np.c_[-tang[:, 1], tang[:, 0]]
        u = t / L
        trem = np.zeros(m)
        for k in (1, 2, 3, 5, 8):
            trem += rng.normal(0, jitter / k) * np.sin(math.pi * k * u * max(1.0, L / 120) + rng.uniform(0, 6.3))
        q = q + nrm * trem[:, None]
        p = pressure * smoothstep(0, taper, u) * smoothstep(0, taper, 1 - u) * 0.6 + pressure * 0.4
        p = p * (1 + 0.18 * np.sin(u * rng.uniform(3, 9) + rng.uniform(0, 6.3)))
        sig = width / 2.4
        pad = int(3 * sig + 3)
        x0 = max(0, int(q[:, 0].min()) - pad)
        x1 = min(self.w, int(q[:, 0].max()) + pad + 1)
        y0 = max(0, int(q[:, 1].min()) - pad)
        y1 = min(self.h, int(q[:, 1].max()) + pad + 1)
        if x1 <= x0 or y1 <= y0:
            return
        acc = np.zeros((y1 - y0, x1 - x0))
        fx, fy = q[:, 0] - x0 - 0.5, q[:, 1] - y0 - 0.5
        ix, iy = np.floor(fx).astype(int), np.floor(fy).astype(int)
        ax_, ay_ = fx - ix, fy - iy
        wgt = p * (L / m)
        for ddx, ddy, ww in ((0, 0, (1 - ax_) * (1 - ay_)), (1, 0, ax_ * (1 - ay_)),
                             (0, 1, (1 - ax_) * ay_), (1, 1, ax_ * ay_)):
            jx, jy = ix + ddx, iy + ddy
            ok = (jx >= 0) & (jy >= 0) & (jx < acc.shape[1]) & (jy < acc.shape[0])
            np.add.at(acc, (jy[ok], jx[ok]), (wgt * ww)[ok])
        acc = ndimage.gaussian_filter(acc, sig) * (math.sqrt(2 * math.pi) * sig)
        sub = D[y0:y1, x0:x1]
        D[y0:y1, x0:x1] = 1 - (1 - sub) * (1 - np.clip(acc, 0, 1))

    def text(self, s, x, y, size, slant=0.18, spacing=0.32, width=1.5, pressure=0.75, passes=1,
             jitter=0.5, wobble=0.04, spread=0.0):
        g, widths = glyphs()
        rng = self.rng
        cx = x
        for ch in s:
            if ch == " ":
                cx += size * 0.55
                continue
            cw = widths.get(ch, 0.78) * size * 0.72
            base = y + rng.normal(0, size * 0.02)
            sc = 1 + rng.normal(0, 0.04)
            for stroke in g[ch]:
                pts = np.array(stroke, float)
                for _ in range(passes):
                    jj = rng.normal(0, wobble, pts.shape)
                    ox_, oy_ = rng.normal(0, spread, 2) if spread else (0.0, 0.0)
                    px = cx + ox_ + (pts[:, 0] + jj[:, 0]) * cw * sc + (1 - pts[:, 1]) * size * slant
                    py = base + oy_ - size * sc + (pts[:, 1] + jj[:, 1]) * size * sc
                    self.stroke(np.c_[px, py], width, pressure * rng.uniform(0.85, 1.1), jitter)
            cx += cw + size * spacing * rng.uniform(0.85, 1.15)
        return cx

    def line(self, a, b, **kw):
        self.stroke(np.array([a, b], float), **kw)


def make_background(rng):
    h, w = 600, 900
    shape = (h, w)
    xx, yy = grid(h, w)

    # the sheet: warm, yellowed, darker and browner towards the edges
    base = np.array([233, 221, 186], float)
    gx, gy, _ = crumple(rng, shape, cell=120, facet=0.035, folds=6, fold_amp=0.07, undulate=0.12)
    # one old fold across the page
    fold_x = 452 + noise(rng, shape, 40) * 3
    dfold = xx - fold_x
    gx += 0.09 * np.tanh(dfold / 1.5) * np.exp(-np.abs(dfold) / 70)
    f, sheen = shade(gx, gy)
    r = np.hypot((xx - w / 2) / (w / 2), (yy - h / 2) / (h / 2))
    age = smoothstep(0.55, 1.35, r + 0.18 * noise(rng, shape, 35))
    blot = smoothstep(1.2, 2.8, noise(rng, shape, 18)) * 0.35
    tone = noise(rng, shape, 70)
    fib = fibres(rng, shape, 6.0, 4)
    grain = noise(rng, shape, 0.7)
    col = base[None, None, :] * (f * (1 + 0.025 * tone))[..., None]
    brown = np.array([196, 160, 104], float)
    stain = 0.34 * age + 0.2 * blot
    col = col * (1 - stain)[..., None] + brown * stain[..., None]
    # a faint coffee ring, long dried
    rc = np.hypot(xx - 770, yy - 520)
    ring = np.exp(-((rc - 58 - 2.5 * noise(rng, shape, 8)) / 2.2) ** 2) * 0.8 + np.exp(-((rc - 40) / 30) ** 2) * 0.08
    ring *= smoothstep(-0.6, 0.4, noise(rng, shape, 25))
    col = col * (1 - 0.22 * ring[..., None]) + np.array([160, 110, 60.0]) * (0.22 * ring[..., None])
    # foxing: small rusty specks
    specks = np.zeros(shape)
    for _ in range(60):
        sx, sy = rng.uniform(0, w), rng.uniform(0, h)
        rad = rng.uniform(0.6, 2.2)
        specks += rng.uniform(0.2, 0.7) * np.exp(-((xx - sx) ** 2 + (yy - sy) ** 2) / (2 * rad ** 2))
    specks = np.clip(specks, 0, 1)
    col = col * (1 - 0.3 * specks[..., None]) + np.array([150, 95, 50.0]) * (0.3 * specks[..., None])
    col *= (1 + 0.018 * grain + 0.02 * np.clip(fib - 0.9, 0, None))[..., None]
    col += (sheen * 8)[..., None]

    # printed rules: faded blue lines and a red margin, riding the paper's waves
    wav = noise(rng, shape, 60) * 1.2
    ink = np.zeros(shape)
    for ly in np.arange(88, h, 29.0):
        dy = yy - ly - wav
        ink = np.maximum(ink, np.exp(-(dy / 0.75) ** 2))
    ink *= 0.55 + 0.45 * smoothstep(-1.5, 1.0, noise(rng, shape, 12))
    blue = np.array([120, 150, 185.0])
    col = col * (1 - 0.45 * ink[..., None]) + blue * (0.45 * ink[..., None])
    mdx = xx - 72 - wav * 0.8
    mink = (np.exp(-((mdx - 0.9) / 0.8) ** 2) + np.exp(-((mdx + 0.9) / 0.8) ** 2)) * 0.5
    mink *= 0.6 + 0.4 * smoothstep(-1.5, 1.0, noise(rng, shape, 12))
    col = col * (1 - 0.42 * mink[..., None]) + np.array([205, 110, 110.0]) * (0.42 * mink[..., None])

    # pencil work
    pen = Pencil(rng, shape)
    draw_pencil(pen, rng)
    tooth = noise(rng, shape, 0.6) * 0.7 + fibres(rng, shape, 2.0, 2) * 0.3
    D = pen.D
    vis = np.clip(D * 1.3, 0, 1) * smoothstep(-1.6, 0.9, tooth + 2.4 * D - 0.8)
    graphite = np.array([62, 62, 70.0])
    col = col * (1 - 0.82 * vis[..., None]) + graphite * (0.82 * vis[..., None])
    # graphite has a faint sheen where it is heavy
    col += (np.clip(vis - 0.6, 0, None) * 14 * np.clip(f - 0.95, 0, None) * 10)[..., None]

    rgb = np.clip(np.floor(col + 0.5), 0, 255).astype(np.uint8)
    return np.dstack([rgb, np.full(shape, 255, np.uint8)])


def sketch_circle(pen, cx, cy, rx, ry, rng, turns=1.1, width=1.4, pressure=0.55, rot=0.0, passes=2):
    for _ in range(passes):
        a0 = rng.uniform(0, 2 * math.pi)
        t = np.linspace(a0, a0 + 2 * math.pi * turns, 120)
        rr = 1 + 0.025 * np.sin(3 * t + rng.uniform(0, 6)) + rng.normal(0, 0.006)
        x = rx * rr * np.cos(t)
        y = ry * rr * np.sin(t)
        c, s = math.cos(rot), math.sin(rot)
        pen.stroke(np.c_[cx + c * x - s * y, cy + s * x + c * y], width, pressure, 0.8)


def hatch(pen, rng, mask_fn, x0, y0, x1, y1, angle=0.8, gap=4.0, width=1.2, pressure=0.45):
    """Hatching strokes clipped to a region: drawn on a scratch layer, masked."""
    layer_ = np.zeros_like(pen.D)
    ca, sa = math.cos(angle), math.sin(angle)
    diag = math.hypot(x1 - x0, y1 - y0)
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    for o in np.arange(-diag / 2, diag / 2, gap):
        o2 = o + rng.normal(0, gap * 0.12)
        a = (cx - sa * o2 - ca * diag / 2, cy + ca * o2 - sa * diag / 2)
        b = (cx - sa * o2 + ca * diag / 2, cy + ca * o2 + sa * diag / 2)
        pen.stroke(np.array([a, b]), width, pressure * rng.uniform(0.8, 1.1), 0.3, 0.05, target=layer_)
    xx, yy = grid(*pen.D.shape)
    m = mask_fn(xx, yy)
    pen.D = 1 - (1 - pen.D) * (1 - layer_ * m)


def draw_pencil(pen, rng):
    # the name, big, in double-stroked block capitals with a hatched shadow
    x = 268.0
    g, widths = glyphs()
    for ch in "NUVLOX":
        x = pen.text(ch, x, 132, 74, slant=0.12, spacing=0.2, width=2.6, pressure=0.95, passes=4,
                     jitter=0.9, wobble=0.025, spread=2.2)
        x += 8
    pen.stroke(np.array([[262, 146], [420, 150], [640, 143]]), 2.0, 0.7, 1.2)
    pen.stroke(np.array([[300, 155], [520, 158], [610, 152]]), 1.5, 0.5, 1.0)
    # little notes
    pen.text("SIX TAPS, NO FEEDBACK", 96, 38, 13, width=1.5, pressure=0.8)
    pen.text("L 29 47 83", 96, 62, 12, width=1.5, pressure=0.78)
    pen.text("R 37 61 107 MS", 96, 84, 12, width=1.5, pressure=0.78)
    pen.text("NO. 5", 690, 132, 14, width=1.4, pressure=0.6)
    pen.text("VAEL", 24, 262, 16, width=1.5, pressure=0.7)
    pen.stroke(np.array([[28, 272], [52, 290], [84, 300], [118, 300]]), 1.5, 0.6, 0.8)
    pen.stroke(np.array([[106, 292], [119, 300], [106, 307]]), 1.5, 0.6, 0.5)
    pen.text("OPEN UP!", 18, 330, 12, width=1.4, pressure=0.72)
    pen.text("TURN THE BLADES", 118, 542, 14, width=1.4, pressure=0.62)
    pen.text("SLOWLY...", 128, 566, 12, width=1.4, pressure=0.72)
    pen.text("CUT + CRUMPLE", 520, 560, 13, width=1.4, pressure=0.6)
    pen.text("WET = NO DRY", 760, 96, 11, width=1.2, pressure=0.55)
    # the aperture worked out on the side: six blades round a hexagon
    rx, ry, rr_ = 812, 272, 44
    sketch_circle(pen, rx, ry, rr_, rr_, rng, 1.05, 1.4, 0.7, passes=2)
    hexa = [(rx + 20 * math.cos(k * math.pi / 3 + 0.3), ry + 20 * math.sin(k * math.pi / 3 + 0.3)) for k in range(7)]
    pen.stroke(np.array(hexa), 1.4, 0.75, 0.4)
    for k in range(6):
        a0 = k * math.pi / 3 + 0.3
        p0 = hexa[k]
        arc_t = np.linspace(0, 1, 12)
        pts = [(p0[0] + (rr_ - 20) * s * math.cos(a0 + 0.5 * s), p0[1] + (rr_ - 20) * s * math.sin(a0 + 0.5 * s)) for s in arc_t]
        pen.stroke(np.array(pts), 1.2, 0.6, 0.3)
    hatch(pen, rng, lambda X, Y: (np.hypot(X - rx, Y - ry) < 18).astype(float),
          rx - 20, ry - 20, rx + 20, ry + 20, 0.7, 2.2, 1.1, 0.6)
    pen.text("0.68 R", 782, 338, 11, width=1.3, pressure=0.7)
    pen.line((770, 214), (792, 236), width=1.3, pressure=0.6, jitter=0.3)
    pen.text("PUPIL", 726, 212, 11, width=1.3, pressure=0.7)
    # crossed-out try
    pen.text("NUVLUX", 600, 40, 15, width=1.4, pressure=0.6)
    pen.stroke(np.array([[596, 33], [680, 31]]), 1.6, 0.8, 0.4)
    pen.stroke(np.array([[598, 37], [682, 35]]), 1.4, 0.6, 0.4)

    # sketch of a blade (sickle) with hatching, bottom right
    t = np.linspace(-1.9, 1.9, 50)
    ox, oy = 818, 440
    outer = np.c_[ox + 42 * np.cos(t), oy + 48 * np.sin(t)]
    inner = np.c_[ox - 22 + 44 * np.cos(t * 0.85), oy + 44 * np.sin(t * 0.85)]
    pen.stroke(outer, 1.4, 0.65, 0.7)
    pen.stroke(inner, 1.4, 0.6, 0.7)

    def blade_mask(xx, yy):
        a = ((xx - ox) / 42) ** 2 + ((yy - oy) / 48) ** 2 < 1
        b = ((xx - ox + 22) / 44) ** 2 + ((yy - oy) / 44) ** 2 > 1
        return (a & b).astype(float)
    hatch(pen, rng, blade_mask, ox - 50, oy - 55, ox + 50, oy + 55, 0.9, 3.6)
    pen.text("X6", 846, 505, 13, width=1.5, pressure=0.78)

    # spiral doodle, left
    t = np.linspace(0, 6.2 * math.pi, 300)
    rr = 2 + 3.1 * t
    pen.stroke(np.c_[48 + rr * np.cos(t), 440 + rr * np.sin(t) * 0.9], 1.5, 0.75, 0.6)
    # stars
    for sx, sy, sr in ((236, 70, 9), (742, 180, 8), (40, 560, 9)):
        pts = []
        for k in range(6):
            a = -math.pi / 2 + k * 4 * math.pi / 5
            pts.append((sx + sr * math.cos(a), sy + sr * math.sin(a)))
        pen.stroke(np.array(pts), 1.3, 0.6, 0.4)
    # tap diagram: an impulse and six echoes, bottom middle
    bx, by = 356, 576
    pen.line((bx - 10, by), (bx + 150, by), width=1.3, pressure=0.55, jitter=0.5)
    for i, (dt, amp) in enumerate(((0, 44), (29, 26), (37, 23), (47, 20), (61, 17), (83, 14), (107, 11))):
        X = bx + dt * 1.3
        pen.line((X, by), (X + rng.normal(0, 0.5), by - amp), width=1.7 if i == 0 else 1.4,
                 pressure=0.85 if i == 0 else 0.7, jitter=0.2)
    pen.text("MS", bx + 158, by + 2, 11, width=1.3, pressure=0.7)
    pen.text("TAPS", bx + 40, by - 36, 11, width=1.3, pressure=0.7)
    # rough layout of the eye, drawn before the paper went on
    sketch_circle(pen, 450, 332, 300, 132, rng, 1.05, 1.2, 0.4, rot=-0.02, passes=2)
    sketch_circle(pen, 450, 334, 95, 95, rng, 1.05, 1.1, 0.35, passes=1)
    pen.line((120, 334), (780, 330), width=1.0, pressure=0.3, jitter=0.3)
    # little eye doodle, top left
    ex, ey = 178, 120
    t = np.linspace(0, math.pi, 30)
    pen.stroke(np.c_[ex - 28 + 56 * t / math.pi, ey - 14 * np.sin(t)], 1.3, 0.6, 0.4)
    pen.stroke(np.c_[ex - 28 + 56 * t / math.pi, ey + 11 * np.sin(t)], 1.3, 0.6, 0.4)
    sketch_circle(pen, ex, ey - 1, 8, 8, rng, 1.0, 1.3, 0.6, passes=1)
    hatch(pen, rng, lambda X, Y: (np.hypot(X - ex, Y - ey + 1) < 7.5).astype(float),
          ex - 9, ey - 10, ex + 9, ey + 8, 0.6, 1.8, 1.1, 0.6)
    for k in range(5):
        a = math.pi * (0.15 + 0.7 * k / 4)
        p0 = (ex - 28 + 56 * a / math.pi, ey - 14 * math.sin(a))
        pen.line(p0, (p0[0] + 6 * math.cos(math.pi - a) * -1, p0[1] - 7), width=1.1, pressure=0.5, jitter=0.2)


# ----------------------------------------------------------------------------
# contracts, asserted before anything is written

def check_eye(img):
    a = img[..., 3].astype(int)
    h, w = a.shape
    xx, yy = grid(h, w)
    dclip = np.hypot(xx - CLIP_C[0], yy - CLIP_C[1])
    near = dclip < CLIP_R + 25
    assert np.all(a[(near) & (dclip > CLIP_R - 0.5)] >= PAPER_ALPHA_LO), "eye paper must cover the clip rim"
    holeish = near & (a < PAPER_ALPHA_LO)
    assert np.all(dclip[holeish] <= CLIP_R - 1.0), "hole reaches past the clip circle"
    assert a[int(HOLE_C[1]), int(HOLE_C[0])] == 0
    for y0, x0 in ((0, 0), (0, w - 1), (h - 1, 0), (h - 1, w - 1)):
        assert a[y0, x0] == 0


def check_pupil(img):
    a = img[..., 3].astype(int)
    xx, yy = grid(*a.shape)
    d = np.hypot(xx - PUPIL_N / 2, yy - PUPIL_N / 2)
    assert np.all(a[d <= PUPIL_MIN_COVER + 3] >= PAPER_ALPHA_LO), "pupil too small"
    assert np.all(a[d >= PUPIL_R + 8] == 0)


def check_blade(img):
    a = img[..., 3].astype(int)
    vis = blade_visible(*a.shape, margin=3.0)
    assert np.all(a[vis] >= PAPER_ALPHA_LO), "blade body does not cover the visible region"


def alpha_values(img):
    return sorted(set(np.unique(img[..., 3]).tolist()))


# ----------------------------------------------------------------------------
# preview: the editor as it will be drawn (needs python3-pil)

def preview(pics, outdir):
    from PIL import Image
    os.makedirs(outdir, exist_ok=True)

    def pm(arr):
        f = arr.astype(float) / 255
        f[..., :3] *= f[..., 3:4]
        return f

    def warp(src, M, size):
        """Draw premultiplied src with the affine M (dest = M @ src) into size."""
        inv = np.linalg.inv(np.vstack([M, [0, 0, 1]]))
        chans = []
        for c in range(4):
            im = Image.fromarray(src[..., c].astype(np.float32), mode="F")
            t = im.transform(size, Image.AFFINE, tuple(inv[:2].ravel()), resample=Image.BILINEAR)
            chans.append(np.asarray(t))
        return np.dstack(chans)

    def comp(dst, src):
        return src + dst * (1 - src[..., 3:4])

    def polymask(poly, size, ss=4):
        m = rasterise(np.asarray(poly) * ss, size[1] * ss, size[0] * ss)
        return m.reshape(size[1], ss, size[0], ss).mean(axis=(1, 3))

    bg = pm(pics["background.png"])
    for v in (0.0, 0.35, 0.7, 1.0):
        S = 2  # preview at twice the editor's size
        Wd, Hd = 720 * S, 480 * S
        canvas = warp(bg, np.array([[0.8 * S, 0, 0], [0, 0.8 * S, 0]]), (Wd, Hd))
        W, H = 510.0, 255.0
        s = min(H / 887, W / 1774)
        ox, oy = (W - s * 1774) / 2 + 105, (H - s * 887) / 2 + 140
        cx, cy, r = s * 887 + ox, s * 484 + oy, s * 244
        e = v * 0.68 * r
        t = (1 - v) * 0.18
        th = 0.5295988
        u = math.tan(th) * e
        yy_, xx_ = np.mgrid[0:Hd, 0:Wd]
        circ = ((xx_ + 0.5) / S - cx) ** 2 + ((yy_ + 0.5) / S - cy) ** 2 <= r * r
        layer_ = np.zeros((Hd, Wd, 4))
        pup = pics["pupil.png"]
        side = int(r * 2.16)
        M = np.array([[side / pup.shape[1] * S, 0, int(cx - r * 1.08) * S], [0, side / pup.shape[0] * S, int(cy - r * 1.08) * S]])
        layer_ = comp(layer_, warp(pm(pup), M, (Wd, Hd)))
        wav = [0.004, -0.003, 0.005, -0.004, 0.002, -0.003, 0.004, 0.0]
        for i, (name, _) in enumerate(BLADE_COLOURS):
            a = i * 6.2831855 / 6 + t
            ca, sa = math.cos(a), math.sin(a)
            T = np.array([[ca, -sa, cx], [sa, ca, cy]])
            pts = [(e, -u)] + [((wav[j - 1] + 1) * e, 2 * u * j * 0.125 - u) for j in range(1, 9)]
            pts += [(math.cos(th) * 2 * r, 2 * r * math.sin(th)), (math.cos(th) * 2 * r, -2 * r * math.sin(th))]
            poly = np.array([[T[0, 0] * x + T[0, 1] * y + T[0, 2], T[1, 0] * x + T[1, 1] * y + T[1, 2]] for x, y in pts]) * S
            clip = polymask(poly, (Wd, Hd)) * circ
            img = pics[name]
            wpx = img.shape[1]
            k = wpx / 1254
            sc = 4.6 * r / wpx
            A = np.array([[sc, 0, -800 * k * sc + e], [0, sc, -627 * k * sc]])
            A3 = np.vstack([A, [0, 0, 1]])
            T3 = np.vstack([T, [0, 0, 1]])
            M = (np.diag([S, S, 1]) @ T3 @ A3)[:2]
            layer_ = comp(layer_, warp(pm(img), M, (Wd, Hd)) * clip[..., None])
        layer_ *= circ[..., None]
        canvas = comp(canvas, layer_)
        eye = pics["eye.png"]
        M = np.array([[int(s * 1774) / eye.shape[1] * S, 0, int(ox) * S], [0, int(s * 887) / eye.shape[0] * S, int(oy) * S]])
        canvas = comp(canvas, warp(pm(eye), M, (Wd, Hd)))
        out = np.clip(canvas[..., :3] * 255 + 0.5, 0, 255).astype(np.uint8)
        Image.fromarray(out).save(os.path.join(outdir, "editor_v%03d.png" % int(v * 100)))


# ----------------------------------------------------------------------------

def build():
    root = np.random.default_rng(SEED)
    seeds = root.integers(1 << 62, size=4)
    pics = {}
    bg = make_background(np.random.default_rng(seeds[0]))
    pics["background.png"] = bg
    eye, _ = make_eye(np.random.default_rng(seeds[1]))
    check_eye(eye)
    pics["eye.png"] = eye
    pupil, _ = make_pupil(np.random.default_rng(seeds[2]))
    check_pupil(pupil)
    pics["pupil.png"] = pupil
    blades, _ = make_blades(np.random.default_rng(seeds[3]))
    for name, img in blades:
        check_blade(img)
        pics[name] = img
    assert np.all(bg[..., 3] == 255)
    for name, img in pics.items():
        if name != "background.png":
            assert max(alpha_values(img)) <= PAPER_ALPHA_HI and img[..., 3].max() >= PAPER_ALPHA_LO
    return pics


def main(argv):
    args = list(argv)
    prev = None
    if "--preview" in args:
        i = args.index("--preview")
        prev = args[i + 1]
        del args[i:i + 2]
    here = os.path.dirname(os.path.abspath(__file__))
    outdir = args[0] if args else os.path.join(here, "..", "..", "Assets")
    os.makedirs(outdir, exist_ok=True)
    pics = build()
    for name, img in pics.items():
        n = write_png(os.path.join(outdir, name), img)
        print("%-15s %4dx%-4d %7d bytes" % (name, img.shape[1], img.shape[0], n))
    if prev:
        preview(pics, prev)


if __name__ == "__main__":
    main(sys.argv[1:])
