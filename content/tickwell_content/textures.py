"""The scene's textures, each a function that returns an RGBA uint8 image.
Metals carry their finish in the texture (brushing, circular graining,
perlage, Cotes de Geneve, engraving); relief maps are tangent-space normal
maps (RGB = normal * 0.5 + 0.5, z up, x along +u, y along +v). Dials and numerals are drawn with
Pillow and supersampled."""

import math
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFont

from . import noise as N

FONT_DIRS = ["/usr/share/fonts/truetype/dejavu"]


def font(size, bold=False, serif=True):
    name = ("DejaVuSerif" if serif else "DejaVuSans") + ("-Bold" if bold else "") + ".ttf"
    for d in FONT_DIRS:
        p = os.path.join(d, name)
        if os.path.exists(p):
            return ImageFont.truetype(p, size)
    return ImageFont.load_default(size)


# ---------------------------------------------------------------------------
# Metals

def brushed(n, seed, base, spread=0.10, streak_len=0.6):
    """Linear brushed metal: streaks along x."""
    s = N.line_noise(n, seed, streak_len)
    fine = N.rng(seed + 1).standard_normal((n, n)).astype(np.float32)
    fine = N.box_blur(fine, 3, 1)
    low = N.fbm(n, 4, 3, seed + 2) - 0.5
    v = 1 + spread * (0.55 * s / 2.5 + 0.25 * fine / 1.5 + 0.6 * low)
    return N.rgba(np.asarray(base)[None, None, :] * v[..., None])


def circular_grain(n, seed, base, spread=0.12):
    """Circular graining about the centre, for wheels."""
    r, a = N.polar(n)
    streak = N.radial_streaks(n, seed, freq=700.0)
    low = N.fbm(n, 4, 3, seed + 3) - 0.5
    sheen = 0.06 * np.cos(2 * a + 0.5)
    v = 1 + spread * (0.5 * streak + 0.5 * low) + sheen
    rim = N.smoothstep(0.96, 1.0, r)
    v = v * (1 - 0.15 * rim)
    return N.rgba(np.asarray(base)[None, None, :] * v[..., None])


def polished(n, seed, base, spread=0.05):
    """Polished metal with faint scratches."""
    low = N.fbm(n, 3, 4, seed) - 0.5
    r = N.rng(seed + 5)
    img = Image.new("L", (n, n), 0)
    dr = ImageDraw.Draw(img)
    for _ in range(60):
        a = r.uniform(0, math.pi)
        c = r.uniform(0, n, 2)
        half = r.uniform(0.05, 0.3) * n
        dx, dy = math.cos(a) * half, math.sin(a) * half
        dr.line([(c[0] - dx, c[1] - dy), (c[0] + dx, c[1] + dy)], fill=int(r.uniform(60, 255)),
                width=max(1, n // 1024))
    scr = np.asarray(img, np.float32) / 255.0
    v = 1 + spread * low * 2 + 0.05 * scr
    return N.rgba(np.asarray(base)[None, None, :] * v[..., None])


def blued_steel(n, seed):
    """Heat-blued steel: deep blue with a purple sheen and fine polish."""
    x, y = N.centred(n)
    low = N.fbm(n, 3, 3, seed) - 0.5
    t = np.clip(0.5 + 0.35 * x + 0.25 * y + 0.6 * low, 0, 1)
    c = N.lerp(N.colour("#10205a"), N.colour("#3a2f8a"), t)
    c = N.lerp(c, N.colour("#5c8ad8"), np.clip(low * 1.5, 0, 0.35))
    return N.rgba(c)


def ruby(n, seed):
    r, a = N.polar(n)
    c = N.lerp(N.colour("#ff4a6a"), N.colour("#6a0012"), np.clip(r, 0, 1))
    facet = 0.85 + 0.15 * np.cos(a * 8)
    return N.rgba(c * facet[..., None])


def perlage_plate(n, seed):
    """The main plate: gilt brass with perlage."""
    val, d = N.perlage(n, 32, seed)
    grain = N.radial_streaks(n, seed + 1, 2000.0) * 0.02
    low = N.fbm(n, 4, 3, seed + 2) - 0.5
    v = 0.78 + 0.55 * (val - 0.5) + grain + 0.08 * low
    base = N.colour("#d9b56a")
    return N.rgba(base[None, None, :] * v[..., None] * 1.08)


def perlage_relief(n, seed):
    val, d = N.perlage(n, 32, seed)
    h = np.sin(d * 55.0) * 0.3 - 2.5 * N.smoothstep(0.85, 1.0, d)
    return N.rgba(N.normal_map(h, 1.0))


def cotes_bridge(n, seed, base_hex="#d8d8d4"):
    """Rhodium-plated bridge finish: Cotes de Geneve, nine stripes of arcs
    down the texture, each polished brighter along its crest."""
    y, x = np.mgrid[0:n, 0:n].astype(np.float32) / n
    band_w = 1.0 / 9
    band = np.floor(y / band_w)
    yc = (band + 0.5) * band_w
    # each stripe: arcs of a large circle centred far to the left
    d = np.hypot(x + 1.8, y - yc)
    wave = np.sin(d * 260.0) * 0.5 + 0.5
    edge = np.abs(y - yc) / (band_w / 2)
    ridge = 1 - 0.45 * edge ** 2
    streak = N.line_noise(n, seed, 0.3) * 0.03
    v = 0.72 + 0.2 * wave * ridge + 0.1 * (1 - edge) + streak - 0.1 * (edge > 0.93)
    base = N.colour(base_hex)
    return N.rgba(base[None, None, :] * v[..., None])


def bronze_patina(n, seed):
    """Old bronze: warm metal with green-brown patina in the hollows."""
    low = N.fbm(n, 6, 5, seed)
    spots = N.smoothstep(0.5, 0.7, N.fbm(n, 12, 4, seed + 1))
    metal = brushed(n, seed + 2, N.colour("#a87a3e"), 0.12, 0.3).astype(np.float32)[..., :3] / 255
    pat = N.lerp(N.colour("#4d6b4a"), N.colour("#6f8a5e"), low)
    return N.rgba(N.lerp(metal, pat, spots * 0.8))


def gilt_gear(n, seed):
    return circular_grain(n, seed, N.colour("#e3bf6e"), 0.16)


# ---------------------------------------------------------------------------
# Dials

def _ring_text(draw, text, cx, cy, r, angle, fnt, fill, upright=True):
    """Text centred at a point on a circle, turned to stand along it."""
    w, h = draw.textbbox((0, 0), text, font=fnt)[2:]
    tmp = Image.new("L", (w + 8, h + 8), 0)
    ImageDraw.Draw(tmp).text((4, 4), text, font=fnt, fill=255)
    deg = -math.degrees(angle)  # angle from 12 o'clock, clockwise
    if upright and 90 < (math.degrees(angle) % 360) < 270:
        deg += 180
    rot = tmp.rotate(deg, resample=Image.BICUBIC, expand=True)
    x = cx + r * math.sin(angle) - rot.width / 2
    y = cy - r * math.cos(angle) - rot.height / 2
    colour_img = Image.new("RGBA", rot.size, fill)
    draw._image.paste(colour_img, (int(round(x)), int(round(y))), rot)


def main_dial(n, R, layout, seed):
    """Silver main dial of radius R (scene units) drawn into an n x n
    texture covering [-R, R]: guilloche centre, chapter ring with minute
    track, date (31) and weekday (7) sub-dials, moon aperture surround and
    the name. layout holds sub-dial centres and radii in dial units."""
    ss = 2
    big = n * ss
    px = big / (2 * R)

    def P(x, y):
        return (big / 2 + x * px, big / 2 - y * px)

    # base colours as floats
    r, a = N.polar(n)
    rr = r * R
    base = np.ones((n, n, 3), np.float32) * N.colour("#e8e6e1")
    # centre guilloche: a barleycorn weave in rings
    g_h = np.sin(a * 90 + np.sin(rr * 0.09) * 2.2) * 0.5 + 0.5
    g_h2 = np.sin(a * 90 - np.sin(rr * 0.09 + 1.5) * 2.2) * 0.5 + 0.5
    gu = np.minimum(g_h, g_h2)
    zone = N.smoothstep(0.66, 0.655, r)
    sh = N.shade(gu * zone, 2.0)
    base = base * (0.9 + 0.1 * sh[..., None]) * (1 - 0.06 * zone[..., None] * gu[..., None])
    # sub-dials: azurage (fine concentric grooves) on a silver-blue ground
    x, y = N.centred(n)
    for key in ("date", "day"):
        cx, cy, sr = layout[key]
        d = np.hypot(x * R - cx, y * R - cy)
        inside = d < sr
        az = np.sin(d * 1.4) * 0.5 + 0.5
        ground = N.colour("#cfd8e3") * (0.93 + 0.07 * az[..., None])
        base = np.where(inside[..., None], ground, base)
    grain = N.fbm(n, 6, 3, seed) - 0.5
    base = base * (1 + 0.05 * grain[..., None])
    img = Image.fromarray(N.rgba(base)).resize((big, big), Image.BICUBIC)
    dr = ImageDraw.Draw(img)
    ink = (24, 24, 30, 255)
    blue = (20, 40, 110, 255)

    def circle_line(cx, cy, rad, width, fill=ink):
        x0, y0 = P(cx - rad, cy + rad)
        x1, y1 = P(cx + rad, cy - rad)
        dr.ellipse((x0, y0, x1, y1), outline=fill, width=max(1, int(width * px)))

    # chapter ring
    r_out, r_in = R * 0.975, R * 0.70
    circle_line(0, 0, r_out, 2.2)
    circle_line(0, 0, R * 0.94, 1.2)
    circle_line(0, 0, r_in, 1.6)
    circle_line(0, 0, R * 0.665, 0.8)
    for i in range(60):
        ang = i * math.pi / 30
        s, c = math.sin(ang), math.cos(ang)
        if i % 5 == 0:
            w, r0 = 5.0, R * 0.915
        else:
            w, r0 = 1.6, R * 0.94
        dr.line([P(r0 * s, r0 * c), P(r_out * s, r_out * c)], fill=ink, width=max(1, int(w * px)))
    # five-minute figures outside the applied numerals
    f_small = font(int(R * 0.045 * px))
    for i in range(12):
        m = (i * 5) or 60
        _ring_text(dr, "%02d" % m if m != 60 else "60", big / 2, big / 2, R * 0.955 * px,
                   i * math.pi / 6, f_small, blue)
    # sub-dial scales
    f_tiny = font(int(R * 0.034 * px), bold=True, serif=False)
    cx, cy, sr = layout["date"]
    ccx, ccy = P(cx, cy)
    circle_line(cx, cy, sr, 1.4)
    circle_line(cx, cy, sr * 0.62, 0.9)
    for d in range(1, 32):
        ang = d * 2 * math.pi / 31
        s, c = math.sin(ang), math.cos(ang)
        r0 = sr * (0.9 if d % 5 else 0.84)
        dr.line([P(cx + r0 * s, cy + r0 * c), P(cx + sr * s, cy + sr * c)], fill=ink,
                width=max(1, int(0.9 * px)))
        if (d % 5 == 0 and d < 30) or d == 31:
            _ring_text(dr, str(d), ccx, ccy, sr * 0.72 * px, ang, f_tiny, ink, upright=False)
    cx, cy, sr = layout["day"]
    ccx, ccy = P(cx, cy)
    circle_line(cx, cy, sr, 1.4)
    circle_line(cx, cy, sr * 0.62, 0.9)
    names = ["SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"]
    for k, name in enumerate(names):
        ang = k * 2 * math.pi / 7
        s, c = math.sin(ang), math.cos(ang)
        dr.line([P(cx + sr * 0.9 * s, cy + sr * 0.9 * c), P(cx + sr * s, cy + sr * c)], fill=ink,
                width=max(1, int(1.2 * px)))
        _ring_text(dr, name, ccx, ccy, sr * 0.74 * px, ang, f_tiny, (150, 20, 20, 255) if k == 0 else ink,
                   upright=False)
    # moon aperture surround
    mx, my, mr = layout["moon"]
    circle_line(mx, my, mr * 1.06, 1.4)
    # name
    f_name = font(int(R * 0.075 * px), bold=False)
    f_sub = font(int(R * 0.032 * px), serif=False)
    for text, yy, fnt in (("TICKWELL", -R * 0.30, f_name), ("QUANTIEME  PERPETUEL", -R * 0.39, f_sub)):
        w, h = dr.textbbox((0, 0), text, font=fnt)[2:]
        X, Y = P(0, yy)
        dr.text((X - w / 2, Y - h / 2), text, font=fnt, fill=ink)
    out = img.resize((n, n), Image.LANCZOS)
    arr = np.asarray(out.convert("RGBA")).copy()
    arr[..., 3] = 255
    return arr


def main_dial_relief(n, R):
    r, a = N.polar(n)
    rr = r * R
    g_h = np.sin(a * 90 + np.sin(rr * 0.09) * 2.2) * 0.5 + 0.5
    g_h2 = np.sin(a * 90 - np.sin(rr * 0.09 + 1.5) * 2.2) * 0.5 + 0.5
    gu = np.minimum(g_h, g_h2) * N.smoothstep(0.66, 0.655, r)
    ring = -N.smoothstep(0.69, 0.70, r) * 0.5
    return N.rgba(N.normal_map(gu * 0.6 + ring, 1.5))


def seconds_dial(n, seed):
    """The small seconds dial: silvered, snailed, with 0-60 figures."""
    r, a = N.polar(n)
    snail = np.sin(r * 260.0) * 0.5 + 0.5
    base = N.colour("#e2e0da") * (0.92 + 0.08 * snail[..., None])
    base = base * (1 + 0.04 * (N.fbm(n, 5, 3, seed) - 0.5))[..., None]
    ss = 2
    big = n * ss
    img = Image.fromarray(N.rgba(base)).resize((big, big), Image.BICUBIC)
    dr = ImageDraw.Draw(img)
    ink = (22, 22, 28, 255)
    c = big / 2

    def ring(rad, w):
        dr.ellipse((c - rad * c, c - rad * c, c + rad * c, c + rad * c), outline=ink, width=max(1, int(w * big)))

    ring(0.97, 0.006)
    ring(0.80, 0.003)
    for i in range(60):
        ang = i * math.pi / 30
        r0 = 0.86 if i % 5 else 0.80
        s, co = math.sin(ang), math.cos(ang)
        dr.line([(c + r0 * c * s, c - r0 * c * co), (c + 0.97 * c * s, c - 0.97 * c * co)], fill=ink,
                width=max(1, int((0.012 if i % 5 == 0 else 0.004) * big)))
    f = font(int(0.1 * big / 2))
    for i in range(1, 7):
        _ring_text(dr, str(i * 10), c, c, 0.64 * c, i * math.pi / 3, f, ink, upright=True)
    f2 = font(int(0.07 * big / 2), serif=False)
    text = "SECONDES"
    w, h = dr.textbbox((0, 0), text, font=f2)[2:]
    dr.text((c - w / 2, c + 0.25 * c), text, font=f2, fill=(110, 20, 20, 255))
    out = np.asarray(img.resize((n, n), Image.LANCZOS).convert("RGBA")).copy()
    out[..., 3] = 255
    return out


def moon_disk(n, seed, moon_angles, moon_r, moon_dist):
    """Night-blue disk with gold stars and two golden moons with faces of
    craters. moon_angles in radians counter-clockwise from 12 o'clock;
    moon_r and moon_dist as fractions of the disk radius."""
    x, y = N.centred(n)
    r = np.hypot(x, y)
    sky = N.lerp(N.colour("#0b1d5c"), N.colour("#1d3c96"), np.clip(1 - r, 0, 1) * 0.6)
    sky = sky * (1 + 0.08 * (N.fbm(n, 6, 3, seed) - 0.5))[..., None]
    rs = N.rng(seed + 1)
    img = sky.copy()
    # stars: small four-pointed sparkles, each drawn in its own window
    for _ in range(90):
        sx, sy = rs.uniform(-1, 1, 2)
        if math.hypot(sx, sy) > 0.97:
            continue
        size = rs.uniform(0.006, 0.018)
        half = int(size * 4 * n / 2) + 2
        px, py = int((sx + 1) / 2 * n), int((1 - sy) / 2 * n)
        y0, y1 = max(0, py - half), min(n, py + half)
        x0, x1 = max(0, px - half), min(n, px + half)
        xs, ys = x[y0:y1, x0:x1], y[y0:y1, x0:x1]
        d = np.abs(xs - sx) * np.abs(ys - sy)
        star = np.exp(-((xs - sx) ** 2 + (ys - sy) ** 2) / (size * size * 0.3)) + \
            np.exp(-d / (size * size * 0.02)) * np.exp(-np.hypot(xs - sx, ys - sy) / size)
        img[y0:y1, x0:x1] += np.clip(star, 0, 1)[..., None] * N.colour("#ffd98a") * 0.9
    craters = N.fbm(n, 24, 4, seed + 5)
    for ang in moon_angles:
        mx, my = -moon_dist * math.sin(ang), moon_dist * math.cos(ang)
        d = np.hypot(x - mx, y - my) / moon_r
        disc = N.smoothstep(1.0, 0.97, d)
        shade = 0.75 + 0.25 * np.clip(1 - d, 0, 1) + 0.25 * (craters - 0.5)
        gold = N.colour("#f2cd6b") * shade[..., None]
        img = N.lerp(img, gold, disc)
    return N.rgba(img)


# ---------------------------------------------------------------------------
# Case, lid, coins

def engraved_gold(n, seed, base_hex="#e2b85a", depth=0.35, border=True):
    """Gold with hand-engraved scrolls and an optional border."""
    gr = N.engraving(n, seed)
    r, a = N.polar(n)
    poli = polished(n, seed + 1, N.colour(base_hex), 0.04).astype(np.float32)[..., :3] / 255
    v = 1 - depth * gr
    if border:
        b = (np.abs(r - 0.93) < 0.015) | (np.abs(r - 0.86) < 0.008)
        v = v * np.where(b, 0.6, 1.0)
    return N.rgba(poli * v[..., None])


def engraved_relief(n, seed):
    gr = N.engraving(n, seed)
    return N.rgba(N.normal_map(-gr, 2.5))


def lid_inner(n, seed):
    """The inside of the hunter lid: frosted gold with an engraved
    dedication framed by scrolls."""
    base = engraved_gold(n, seed, "#e8c470", 0.25).astype(np.float32)[..., :3] / 255
    r, a = N.polar(n)
    frost = N.rng(seed + 2).random((n, n)).astype(np.float32)
    inner = r < 0.62
    base = np.where(inner[..., None], N.colour("#e9cd86")[None, None, :] * (0.92 + 0.08 * frost)[..., None], base)
    img = Image.fromarray(N.rgba(base))
    dr = ImageDraw.Draw(img)
    ink = (120, 84, 30, 255)
    f1 = font(int(n * 0.075))
    f2 = font(int(n * 0.038))
    c = n / 2
    for text, yy, f in (("Tickwell", -0.18, f1), ("for the hours", 0.0, f2), ("that flow like water", 0.07, f2),
                        ("MMIX", 0.22, f2)):
        w, h = dr.textbbox((0, 0), text, font=f)[2:]
        dr.text((c - w / 2, c + yy * n - h / 2), text, font=f, fill=ink)
    dr.ellipse((c - 0.62 * c, c - 0.62 * c, c + 0.62 * c, c + 0.62 * c), outline=ink,
               width=max(1, n // 300))
    return np.asarray(img.convert("RGBA"))


def coin_face(n, seed, metal_hex, text):
    """A coin face: beaded rim, lettering around, a star and a wreath."""
    r, a = N.polar(n)
    beads = (np.abs(r - 0.9) < 0.035) * (np.cos(a * 60) > 0.2)
    rim = (r > 0.95)
    star = np.clip(1 - r * 3.2 * (0.75 + 0.25 * np.cos(a * 5)), 0, 1)
    wreath = (np.abs(r - 0.55) < 0.05) * (np.cos(a * 18) * 0.5 + 0.5) * (np.abs(np.cos(a / 2)) > 0.2)
    h = 0.6 * rim + 0.5 * beads + 0.8 * (star > 0.01) * (0.5 + star) + 0.5 * wreath
    img = Image.fromarray((np.clip(h, 0, 1) * 255).astype(np.uint8), "L")
    dr = ImageDraw.Draw(img)
    f = font(int(n * 0.085), bold=True)
    for i, ch in enumerate(text):
        ang = (i - (len(text) - 1) / 2) * 0.21
        _ring_text_l(dr, img, ch, n / 2, n / 2, n * 0.36, ang, f)
    hh = N.blur(np.asarray(img, np.float32) / 255, 1, 2)
    sh = N.shade(hh, 6.0)
    metal = circular_grain(n, seed, N.colour(metal_hex), 0.08).astype(np.float32)[..., :3] / 255
    col = metal * (0.8 + 0.25 * sh)[..., None] * (0.95 + 0.1 * hh)[..., None]
    return N.rgba(col), N.rgba(N.normal_map(hh, 6.0))


def _ring_text_l(draw, img, text, cx, cy, r, angle, fnt):
    w, h = draw.textbbox((0, 0), text, font=fnt)[2:]
    tmp = Image.new("L", (w + 8, h + 8), 0)
    ImageDraw.Draw(tmp).text((4, 4), text, font=fnt, fill=255)
    rot = tmp.rotate(-math.degrees(angle), resample=Image.BICUBIC, expand=True)
    x = cx + r * math.sin(angle) - rot.width / 2
    y = cy - r * math.cos(angle) - rot.height / 2
    img.paste(255, (int(round(x)), int(round(y))), rot)


def filigree(n, seed):
    """Pierced gilt scrollwork for the dial flange: alpha cut-outs (0 where
    pierced). u runs around the ring (eight repeats of a pair of C-scrolls),
    v across the band."""
    y, x = np.mgrid[0:n, 0:n].astype(np.float32) / n
    u = (x * 8) % 1.0
    v = y
    t = 0.035
    solid = (np.abs(v - 0.5) > 0.40)
    for cx, cy, r, ph in ((0.25, 0.5, 0.2, 0.0), (0.75, 0.5, 0.2, math.pi)):
        dx, dy = u - cx, (v - cy) * 1.0
        d = np.hypot(dx, dy)
        a = np.arctan2(dy, dx) + ph
        # a scroll: a ring whose radius shrinks with the angle (spiral)
        spiral_r = r * (0.55 + 0.45 * ((a % (2 * math.pi)) / (2 * math.pi)))
        solid |= np.abs(d - spiral_r) < t
        solid |= d < 0.045
    # S-links between the scrolls and the borders
    solid |= (np.abs(u - 0.5) < t * 0.8) & (np.abs(v - 0.5) < 0.41)
    solid |= (np.abs(u) < t * 0.8) | (np.abs(u - 1) < t * 0.8)
    alpha = N.blur(solid.astype(np.float32), 1, 1)
    alpha = (alpha > 0.5).astype(np.float32)
    metal = engraved_gold(n, seed, "#d9ad52", 0.2, border=False).astype(np.float32)[..., :3] / 255
    edge = N.blur(alpha, 2, 2)
    col = metal * (0.7 + 0.35 * edge)[..., None]
    return N.rgba(col, alpha)


# ---------------------------------------------------------------------------
# Stone, water and plants

def stone_tiles(n, seed):
    """Old irregular flagstones: Voronoi cells of warm limestone and grey
    sandstone, worn and pitted, with narrow mossy joints. Returns (colour,
    normal map)."""
    y, x = np.mgrid[0:n, 0:n].astype(np.float32) / n
    cells = 5
    rs = N.rng(seed)
    jx, jy, tone, hue = rs.random((4, cells, cells)).astype(np.float32)
    warp = (N.fbm(n, 5, 3, seed + 9) - 0.5) * 0.08
    xw, yw = x + warp, y + warp[::-1]
    cx = np.floor(xw * cells).astype(np.int64)
    cy = np.floor(yw * cells).astype(np.int64)
    d1 = np.full((n, n), 9.0, np.float32)
    d2 = np.full((n, n), 9.0, np.float32)
    cid = np.zeros((n, n), np.int64)
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            gx, gy = cx + dx, cy + dy
            ix, iy = gx % cells, gy % cells
            px = (gx + 0.05 + 0.9 * jx[iy, ix]) / cells
            py = (gy + 0.05 + 0.9 * jy[iy, ix]) / cells
            d = np.hypot(xw - px, yw - py)
            nearer = d < d1
            d2 = np.where(nearer, d1, np.minimum(d2, d))
            d1 = np.where(nearer, d, d1)
            cid = np.where(nearer, iy * cells + ix, cid)
    edge = (d2 - d1) * cells  # 0 on a joint
    joint = N.smoothstep(0.01, 0.045, edge)
    t = tone.ravel()[cid]
    h = hue.ravel()[cid]
    low = N.fbm(n, 8, 5, seed)
    pits = N.smoothstep(0.6, 0.75, N.fbm(n, 96, 2, seed + 4)) * 0.5
    stone = N.lerp(N.colour("#b7aa8f"), N.colour("#8f8a80"), h)
    speck = N.rng(seed + 8).random((n, n)).astype(np.float32)
    stone = stone * (0.8 + 0.25 * t[..., None]) * (0.82 + 0.3 * low[..., None]) * (0.94 + 0.08 * speck[..., None])
    stone = stone * (1 - 0.25 * pits[..., None])
    # worn, slightly darker rims along the joints
    rim = 1 - N.smoothstep(0.06, 0.2, edge)
    stone = stone * (1 - 0.12 * rim[..., None])
    mossc = N.lerp(N.colour("#2c3a17"), N.colour("#5a6d2a"), N.fbm(n, 32, 3, seed + 6))
    col = N.lerp(mossc, stone, joint)
    height = joint * 1.0 + low * 0.8 - pits * 0.4 - rim * 0.3
    # A shallow relief: the worn stone is smooth to the eye, its pits and
    # joints shade it a little rather than dent it.
    return N.rgba(col), N.rgba(N.normal_map(height, 2.0))


def moss(n, seed):
    low = N.fbm(n, 6, 5, seed)
    c = N.lerp(N.colour("#2f4a18"), N.colour("#7d9a3a"), low)
    fine = N.rng(seed + 1).random((n, n)).astype(np.float32)
    return N.rgba(c * (0.85 + 0.3 * fine[..., None]))


def well_bricks(n, seed):
    y, x = np.mgrid[0:n, 0:n].astype(np.float32) / n
    rows = 10
    cols = 6
    ty = y * rows
    row = np.floor(ty)
    tx = x * cols + 0.5 * (row % 2)
    fx, fy = tx - np.floor(tx), ty - np.floor(ty)
    joint = np.minimum(np.minimum(fx * 2.2, (1 - fx) * 2.2), np.minimum(fy, 1 - fy))
    jm = N.smoothstep(0.02, 0.07, joint)
    bid = N.hash01(np.floor(tx), row, seed=seed)
    low = N.fbm(n, 16, 4, seed)
    base = N.lerp(N.colour("#5f5548"), N.colour("#8d7f69"), np.clip(0.4 * bid + 0.6 * low, 0, 1))
    algae = N.smoothstep(0.55, 0.75, N.fbm(n, 6, 4, seed + 3)) * (y > 0.5)
    base = N.lerp(base, N.colour("#3d5a2a"), algae * 0.7)
    base = base * (0.3 + 0.7 * jm[..., None])
    return N.rgba(base)


def pebbles(n, seed):
    """Sand and pebbles for the well floor."""
    y, x = np.mgrid[0:n, 0:n].astype(np.float32) / n
    sand = N.fbm(n, 32, 4, seed) * 0.3 + 0.7
    img = N.colour("#b8a27a")[None, None, :] * sand[..., None]
    cells = 20
    rs = N.rng(seed)
    jx, jy, rad_t, shade_t = rs.random((4, cells, cells)).astype(np.float32)
    cx = np.floor(x * cells).astype(np.int64)
    cy = np.floor(y * cells).astype(np.int64)
    best = np.full((n, n), 9.0, np.float32)
    bestid = np.zeros((n, n), np.float32)
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            gx, gy = cx + dx, cy + dy
            ix, iy = gx % cells, gy % cells
            px = (gx + jx[iy, ix]) / cells
            py = (gy + jy[iy, ix]) / cells
            rad = (0.25 + 0.2 * rad_t[iy, ix]) / cells
            d = np.hypot((x - px) * 1.2, y - py) / rad
            closer = d < best
            best = np.where(closer, d, best)
            bestid = np.where(closer, shade_t[iy, ix], bestid)
    peb = N.smoothstep(1.0, 0.85, best)
    pc = N.lerp(N.colour("#6d6a66"), N.colour("#c9c3b6"), bestid)
    pc = pc * (0.75 + 0.35 * np.clip(1 - best, 0, 1))[..., None]
    img = N.lerp(img, pc, peb)
    return N.rgba(img)


def water_tint(n):
    c = N.lerp(N.colour("#2a5a66"), N.colour("#3f7f86"), N.fbm(n, 4, 2, 5))
    return N.rgba(c)


def leaf(n, seed):
    """An autumn leaf with veins on a transparent ground."""
    x, y = N.centred(n)
    # leaf along y: width profile
    t = (y + 0.95) / 1.8
    width = np.clip(np.abs(np.sin(np.clip(t, 0, 1) * math.pi)) ** 0.8 * 0.55 * (1 + 0.08 * np.sin(t * 40)), 0, 1)
    inside = (np.abs(x) < width) & (t > 0) & (t < 1)
    stem = (np.abs(x) < 0.02) & (y < -0.8) & (y > -1.0)
    vein_main = np.abs(x) < 0.012 + 0.01 * (1 - t)
    side = np.abs(((np.abs(x) * 1.3 - y) * 6) % 1 - 0.5) < 0.05
    col = N.lerp(N.colour("#b0561a"), N.colour("#d9a23a"), N.fbm(n, 6, 4, seed))
    col = col * np.where((vein_main | side)[..., None], 0.75, 1.0)
    alpha = (inside | stem).astype(np.float32)
    return N.rgba(col, N.blur(alpha, 1, 1))


def grass(n, seed, underwater=False):
    """Blades of grass (or water weed) on a transparent ground."""
    y, x = np.mgrid[0:n, 0:n].astype(np.float32) / n
    rs = N.rng(seed)
    alpha = np.zeros((n, n), np.float32)
    shade = np.zeros((n, n), np.float32)
    for i in range(26):
        bx = rs.uniform(0.05, 0.95)
        h = rs.uniform(0.5, 0.98)
        lean = rs.uniform(-0.25, 0.25)
        w = rs.uniform(0.012, 0.03)
        t = (1 - y) / h  # 0 at the bottom, 1 at the tip
        cx = bx + lean * t ** 2 + (0.04 * np.sin(t * 9 + i) if underwater else 0)
        blade = (np.abs(x - cx) < w * np.clip(1 - t, 0, 1) ** 0.7) & (t >= 0) & (t <= 1)
        alpha = np.maximum(alpha, blade.astype(np.float32))
        shade = np.where(blade, 0.5 + 0.5 * t + rs.uniform(-0.1, 0.1), shade)
    if underwater:
        col = N.lerp(N.colour("#1f4a2a"), N.colour("#6f9a3a"), shade)
    else:
        col = N.lerp(N.colour("#2e5a16"), N.colour("#9cc24a"), shade)
    return N.rgba(col, alpha)


def shell(n, seed):
    """Snail shell: a spiral of brown bands."""
    y, x = np.mgrid[0:n, 0:n].astype(np.float32) / n
    bands = np.sin(y * 60 + N.fbm(n, 8, 3, seed) * 6) * 0.5 + 0.5
    c = N.lerp(N.colour("#6b4424"), N.colour("#d8b47a"), bands)
    c = c * (0.85 + 0.2 * N.fbm(n, 32, 3, seed + 1))[..., None]
    return N.rgba(c)


def snail_skin(n, seed):
    low = N.fbm(n, 16, 4, seed)
    c = N.lerp(N.colour("#6a6250"), N.colour("#b4a88a"), low)
    return N.rgba(c)


def shadow_atlas(n, shapes):
    """Grey (128 = no change under the multiplying blend) with soft darker
    hand silhouettes: one column per hand, each a list of (fill, polygon)
    in [0,1]^2 of its column, drawn in order (fill 0 cuts a hole)."""
    img = Image.new("L", (n, n), 0)
    dr = ImageDraw.Draw(img)
    cols = len(shapes)
    for i, column in enumerate(shapes):
        for fill, poly in column:
            pts = [((i + u) * n / cols, v * n) for (u, v) in poly]
            dr.polygon(pts, fill=fill)
    m = N.blur(np.asarray(img, np.float32) / 255, max(2, n // 128), 3)
    g = 0.5 - 0.28 * np.clip(m, 0, 1)
    return N.rgba(np.repeat(g[..., None], 3, -1))


def environment_dir(d, soft=False):
    """The room around the scene as seen along unit directions d (..., 3)
    in scene axes (z up): a bright sky window, warm lamps, walls and a
    dark floor. soft gives the blurred version for specular lighting."""
    x, y, z = d[..., 0], d[..., 1], d[..., 2]
    k = 0.25 if soft else 1.0
    sky = N.lerp(N.colour("#8fa8c0"), N.colour("#e8eef2"), np.clip(z, 0, 1) ** 0.6)
    ground = N.lerp(N.colour("#3a3228"), N.colour("#17130f"), np.clip(-z, 0, 1) ** 0.5)
    t = N.smoothstep(-0.08 * (3 if soft else 1), 0.08 * (3 if soft else 1), z)
    c = ground * (1 - t[..., None]) + sky * t[..., None] * 0.75
    lights = [((-0.45, -0.55, 0.70), 3.2, "#fff6e0", 70.0),
              ((0.75, 0.35, 0.55), 1.6, "#ffd49a", 40.0),
              ((-0.2, 0.9, 0.3), 1.1, "#c8dcff", 25.0)]
    for (lx, ly, lz), power, hexc, sharp in lights:
        l = np.array([lx, ly, lz], np.float32)
        l /= np.linalg.norm(l)
        dot = x * l[0] + y * l[1] + z * l[2]
        s = sharp * k
        c = c + power * np.exp(s * (dot - 1))[..., None] * N.colour(hexc)
    # window frame bars in the sharp version
    if not soft:
        az = np.arctan2(y, x)
        bars = (np.abs(np.sin(az * 6)) < 0.04) & (z > 0.2) & (z < 0.85)
        c = np.where(bars[..., None], c * 0.35, c)
    return c


def cube_faces(size, soft=False):
    """The six faces of a cube map in Direct3D order (+X, -X, +Y, -Y, +Z,
    -Z). The scene is Z-up and the engine looks cube maps up with Y and Z
    exchanged (cube +Y = scene up), so each cube direction (cx, cy, cz)
    shows the scene direction (cx, cz, cy)."""
    s = (np.arange(size, dtype=np.float32) + 0.5) / size * 2 - 1
    S, T = np.meshgrid(s, s)
    one = np.ones_like(S)
    dirs = [np.stack([one, -T, -S], -1), np.stack([-one, -T, S], -1),
            np.stack([S, one, T], -1), np.stack([S, -one, -T], -1),
            np.stack([S, -T, one], -1), np.stack([-S, -T, -one], -1)]
    faces = []
    for dcube in dirs:
        dcube = dcube / np.linalg.norm(dcube, axis=-1, keepdims=True)
        scene = np.stack([dcube[..., 0], dcube[..., 2], dcube[..., 1]], -1)
        c = environment_dir(scene, soft)
        c = c / (1 + 0.25 * c)  # soft tone curve for the brightest lamps
        faces.append(N.rgba(c))
    return faces
