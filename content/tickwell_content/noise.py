"""Procedural building blocks of the textures: periodic value noise, fractal
sums, box blurs, polar coordinates and normal maps from height fields.
Every function takes an explicit seed, so the textures are the same in
every run."""


import numpy as np


def rng(seed):
    return np.random.default_rng(seed)


def value_noise(h, w, cells_y, cells_x, seed):
    """Smooth periodic noise in [0, 1] of shape (h, w)."""
    g = rng(seed).random((cells_y, cells_x)).astype(np.float32)
    y = np.arange(h, dtype=np.float32) * cells_y / h
    x = np.arange(w, dtype=np.float32) * cells_x / w
    y0 = np.floor(y).astype(np.int64)
    x0 = np.floor(x).astype(np.int64)
    fy = y - y0
    fx = x - x0
    fy = fy * fy * (3 - 2 * fy)
    fx = fx * fx * (3 - 2 * fx)
    y0 %= cells_y
    x0 %= cells_x
    y1 = (y0 + 1) % cells_y
    x1 = (x0 + 1) % cells_x
    a = g[np.ix_(y0, x0)]
    b = g[np.ix_(y0, x1)]
    c = g[np.ix_(y1, x0)]
    d = g[np.ix_(y1, x1)]
    top = a + (b - a) * fx[None, :]
    bot = c + (d - c) * fx[None, :]
    return top + (bot - top) * fy[:, None]


def fbm(n, cells, octaves, seed, persistence=0.5, m=None):
    """Fractal sum of periodic value noise, normalised to [0, 1]."""
    m = m or n
    total = np.zeros((n, m), np.float32)
    amp, norm = 1.0, 0.0
    c = cells
    for o in range(octaves):
        total += amp * value_noise(n, m, min(c, n), min(c * m // n, m), seed + 101 * o)
        norm += amp
        amp *= persistence
        c *= 2
    return total / norm


def box_blur(img, r, axis):
    """Periodic box blur of radius r (pixels) along one axis."""
    if r < 1:
        return img
    r = int(r)
    n = img.shape[axis]
    pad = np.concatenate([np.take(img, range(n - r - 1, n), axis=axis), img,
                          np.take(img, range(0, r), axis=axis)], axis=axis)
    c = np.cumsum(pad, axis=axis, dtype=np.float64)
    hi = np.take(c, range(2 * r + 1, 2 * r + 1 + n), axis=axis)
    lo = np.take(c, range(0, n), axis=axis)
    return ((hi - lo) / (2 * r + 1)).astype(np.float32)


def blur(img, r, passes=3):
    """Approximately Gaussian periodic blur of a 2-D or (H, W, C) array."""
    out = img.astype(np.float32)
    for _ in range(passes):
        out = box_blur(out, r, 0)
        out = box_blur(out, r, 1)
    return out


def centred(n):
    """Pixel-centre coordinates in [-1, 1]: x to the right, y up."""
    c = (np.arange(n, dtype=np.float32) + 0.5) / n * 2 - 1
    return c[None, :].repeat(n, 0), -c[:, None].repeat(n, 1)


def polar(n):
    x, y = centred(n)
    return np.hypot(x, y), np.arctan2(y, x)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0, 1)
    return t * t * (3 - 2 * t)


def normal_map(height, strength, wrap=True):
    """Tangent-space normal map (RGB = n * 0.5 + 0.5, z up) of a height field
    given in pixels of height per pixel of width times strength. x runs
    along +u (across the columns) and y along +v (down the rows), the
    tangent and binormal the engine builds from the texture coordinates
    (dP/du and dP/dv)."""
    h = height.astype(np.float32) * strength
    if wrap:
        dx = (np.roll(h, -1, 1) - np.roll(h, 1, 1)) * 0.5
        dy = (np.roll(h, -1, 0) - np.roll(h, 1, 0)) * 0.5
    else:
        dy, dx = np.gradient(h)
    n = np.stack([-dx, -dy, np.ones_like(h)], -1)
    n /= np.linalg.norm(n, axis=-1, keepdims=True)
    return n * 0.5 + 0.5


def shade(height, strength, light=(-0.5, -0.6, 0.62)):
    """A soft lighting term from a height field, for baking relief into a
    colour texture (around 1.0 on flat ground). The light comes from the
    upper left of the picture (y of the normal map runs down the rows)."""
    n = normal_map(height, strength) * 2 - 1
    l = np.array(light, np.float32)
    l /= np.linalg.norm(l)
    return np.clip((n @ l) / l[2], 0.0, 2.0)


def rgba(rgb, alpha=None):
    """Floats in [0, 1] -> uint8 RGBA."""
    rgb = np.clip(rgb, 0, 1)
    if alpha is None:
        alpha = np.ones(rgb.shape[:2], np.float32)
    a = np.clip(alpha, 0, 1)[..., None]
    return (np.concatenate([rgb, a], -1) * 255 + 0.5).astype(np.uint8)


def lerp(a, b, t):
    t = np.asarray(t, np.float32)
    full = max(np.ndim(a), np.ndim(b))
    if t.ndim >= 1 and not (t.ndim == full and t.shape[-1] == 3):
        t = t[..., None]
    return np.asarray(a, np.float32) * (1 - t) + np.asarray(b, np.float32) * t


def colour(hexrgb):
    hexrgb = hexrgb.lstrip("#")
    return np.array([int(hexrgb[i:i + 2], 16) / 255.0 for i in (0, 2, 4)], np.float32)


def line_noise(n, seed, length=1.0, m=None):
    """Noise that varies along y and hardly along x: the streaks of a
    brushed surface (length: fraction of the width a streak spans)."""
    m = m or n
    r = rng(seed)
    base = r.standard_normal((n, m)).astype(np.float32)
    out = box_blur(base, max(1, int(m * length * 0.25)), 1)
    out = box_blur(out, max(1, int(m * length * 0.25)), 1)
    out = out / (out.std() + 1e-6)
    return out


def radial_streaks(n, seed, freq=900.0):
    """Circular graining: concentric fine streaks of varying strength."""
    r, a = polar(n)
    rs = rng(seed)
    k = 4096
    profile = rs.standard_normal(k).astype(np.float32)
    profile = np.convolve(np.concatenate([profile, profile[:8]]), np.ones(3) / 3, "same")[:k]
    idx = (r * freq).astype(np.int64) % k
    streak = profile[idx]
    wob = value_noise(n, n, 8, 8, seed + 7) - 0.5
    return streak * (0.8 + 0.4 * wob)


def hash01(*vals, seed=0):
    """Deterministic pseudo-random numbers in [0, 1) from integer arrays."""
    h = np.uint64(seed * 0x9E3779B1 + 0x85EBCA77)
    acc = np.zeros(np.broadcast(*vals).shape, np.uint64) + h
    with np.errstate(over="ignore"):
        for v in vals:
            acc ^= (np.asarray(v).astype(np.int64).astype(np.uint64) + np.uint64(0x9E3779B97F4A7C15))
            acc *= np.uint64(0xBF58476D1CE4E5B9)
            acc ^= acc >> np.uint64(31)
    return (acc >> np.uint64(11)).astype(np.float64) / float(1 << 53)


def perlage(n, spots, seed):
    """Overlapping circular-grained spots in a staggered grid, the later spot
    covering the earlier (perlage). Returns brightness around 0.5 and the
    distance from the visible spot's centre (0..1) for relief. The pattern
    repeats every spot horizontally and every two rows vertically, so one
    tile is computed and repeated; n must be a multiple of spots."""
    s = n // spots
    assert s * spots == n
    th, tw = 2 * s, s
    y, x = np.mgrid[0:th, 0:tw].astype(np.float32) / s  # units of the spacing
    R = 0.72
    best_order = np.full((th, tw), -1e9, np.float32)
    best_d = np.zeros((th, tw), np.float32)
    best_a = np.zeros((th, tw), np.float32)
    for gy in range(-1, 4):
        for gx in range(-2, 3):
            cx = gx + 0.5 + (gy % 2) * 0.5
            cy = gy + 0.5
            ddx = x - cx
            ddy = y - cy
            d = np.hypot(ddx, ddy)
            order = gy * 100 + gx
            inside = (d < R) & (order > best_order)
            best_order = np.where(inside, order, best_order)
            best_d = np.where(inside, d / R, best_d)
            best_a = np.where(inside, np.arctan2(ddy, ddx), best_a)
    ring = np.sin(best_d * 55.0 + 0.3 * np.sin(best_a * 3)) * 0.5 + 0.5
    swirl = 0.55 + 0.45 * np.cos(best_a * 2 + best_d * 6)
    edge = smoothstep(0.85, 1.0, best_d)
    val = 0.5 + 0.22 * (ring - 0.5) * (1 - edge) + 0.18 * (swirl - 0.5) - 0.12 * edge
    reps = (n // th + 1, spots)
    val = np.tile(val, reps)[:n]
    dist = np.tile(best_d, reps)[:n]
    return val, dist


def engraving(n, seed, scale=6.0, lines=26.0, width=0.08):
    """Hand-engraving-like flowing lines: level lines of a smooth field, cut
    as narrow grooves. Returns groove depth in [0, 1]."""
    f = fbm(n, int(scale), 4, seed, 0.55)
    g = fbm(n, int(scale * 2), 3, seed + 31, 0.5)
    field = f * lines + g * 3.0
    fr = np.abs(field - np.rint(field))
    groove = 1 - smoothstep(0.0, width, fr)
    return groove
