"""Shapes of the timepiece that are more than one primitive: hands, screws,
jewels, bridges, the balance, the hairspring, chain links, numerals and
plants. Every function returns geom.Mesh objects in the part's own frame."""

import math

import numpy as np

from . import geom


# ---------------------------------------------------------------------------
# 2-D outlines

def stroke(points, widths, n_cap=10, smooth=2):
    """Outline (counter-clockwise) of a thick polyline with round caps;
    widths per point."""
    p = np.asarray(points, np.float64)
    w = np.asarray(widths, np.float64)
    for _ in range(smooth):
        q = np.concatenate([p[:1], (0.75 * p[:-1] + 0.25 * p[1:]), (0.25 * p[:-1] + 0.75 * p[1:]), p[-1:]])
        order = np.argsort(np.concatenate([[0], np.arange(len(p) - 1) * 2 + 1, np.arange(len(p) - 1) * 2 + 2,
                                           [2 * len(p)]]), kind="stable")
        wq = np.concatenate([w[:1], 0.75 * w[:-1] + 0.25 * w[1:], 0.25 * w[:-1] + 0.75 * w[1:], w[-1:]])
        p, w = q[order], wq[order]
    t = np.gradient(p, axis=0)
    t = geom.normalize(t)
    nrm = np.stack([-t[:, 1], t[:, 0]], 1)
    left = p + nrm * (w / 2)[:, None]
    right = p - nrm * (w / 2)[:, None]
    a_end = math.atan2(t[-1, 1], t[-1, 0])
    a_start = math.atan2(t[0, 1], t[0, 0])
    # round caps, counter-clockwise: from the right side round the tip to
    # the left at the end, from the left round the back to the right at the
    # start
    cap_end = [p[-1] + w[-1] / 2 * np.array([math.cos(a_end - math.pi / 2 + k * math.pi / n_cap),
                                            math.sin(a_end - math.pi / 2 + k * math.pi / n_cap)])
               for k in range(1, n_cap)]
    cap_start = [p[0] + w[0] / 2 * np.array([math.cos(a_start + math.pi / 2 + k * math.pi / n_cap),
                                            math.sin(a_start + math.pi / 2 + k * math.pi / n_cap)])
                 for k in range(1, n_cap)]
    ring = np.concatenate([right, np.array(cap_end).reshape(-1, 2), left[::-1], np.array(cap_start).reshape(-1, 2)])
    return geom.ccw(ring)


# ---------------------------------------------------------------------------
# Hands

def hand_mesh(length, tail, width, ring_at, ring_r, ring_w, z0, thick, tip_len=None, boss_r=None,
              counterweight=None):
    """A Breguet-style hand pointing along +y from its pivot at the origin:
    a tapered shaft, the hollow 'apple' ring near the tip, a pointed tip,
    a round boss at the pivot and an optional counterweight disc on the
    tail. Returns (mesh, outlines): 2-D polygons of the silhouette for the
    shadow texture, filled in order; the hole of the ring comes after the
    parts it cuts, as a tuple ("hole", polygon)."""
    tip_len = tip_len or length * 0.16
    boss_r = boss_r or width * 1.6
    parts, outlines = [], []
    z1 = z0 + thick
    bev = thick * 0.35
    # shaft from the tail to the ring
    shaft_end = ring_at - ring_r if ring_r else length - tip_len
    shaft = np.array([(-width * 0.5, -tail), (width * 0.5, -tail), (width * 0.32, shaft_end + 2),
                      (-width * 0.32, shaft_end + 2)])
    outlines.append(shaft)
    parts.append(geom.extrude([shaft], z0, z1, bevel=bev, bottom=False, crease=20))
    if ring_r:
        outer = geom.circle(ring_r + ring_w / 2, 40, 0, ring_at)
        inner = geom.circle(ring_r - ring_w / 2, 40, 0, ring_at)
        outlines.append(outer)
        parts.append(geom.extrude([outer, inner], z0, z1, bevel=bev, bottom=False))
        start = ring_at + ring_r - 2
    else:
        start = shaft_end - 2
    tip = np.array([(-width * 0.3, start), (width * 0.3, start), (0.0, length)])
    outlines.append(tip)
    parts.append(geom.extrude([tip], z0, z1, bevel=bev * 0.6, bottom=False, crease=20))
    if ring_r:
        outlines.append(("hole", inner))
    boss = geom.circle(boss_r, 32)
    outlines.append(boss)
    parts.append(geom.extrude([boss], z0, z1 + thick * 0.4, bevel=bev, bottom=False))
    if counterweight:
        cw = geom.circle(counterweight, 32, 0, -tail)
        outlines.append(cw)
        parts.append(geom.extrude([cw], z0, z1, bevel=bev, bottom=False))
    mesh = geom.merge(parts)
    # texture coordinates across the hand: polished steel is uniform enough
    mesh.uv = np.stack([mesh.pos[:, 0] / (4 * width) + 0.5, -mesh.pos[:, 1] / length * 0.5 + 0.5], 1)
    return mesh, outlines


def pointer_mesh(length, width, z0, thick, tail=None):
    """A slim pointer (date, weekday) with a lance tip and a round boss."""
    tail = tail if tail is not None else length * 0.25
    shape = np.array([(-width / 2, -tail), (width / 2, -tail), (width * 0.35, length * 0.78),
                      (width * 1.1, length * 0.80), (0.0, length), (-width * 1.1, length * 0.80),
                      (-width * 0.35, length * 0.78)])
    boss = geom.circle(width * 1.5, 24)
    m = geom.merge([geom.extrude([shape], z0, z0 + thick, bevel=thick * 0.3, bottom=False, crease=20),
                    geom.extrude([boss], z0, z0 + thick * 1.5, bevel=thick * 0.3, bottom=False)])
    m.uv = np.stack([m.pos[:, 0] / (4 * width) + 0.5, -m.pos[:, 1] / length * 0.5 + 0.5], 1)
    return m, [shape, boss]


# ---------------------------------------------------------------------------
# Screws and jewels

def screw(r, z, height=None, slot_angle=0.0):
    """A slotted screw head standing on z: two domed halves with the slot
    between them and a dark slot floor."""
    height = height or r * 0.55
    slot = r * 0.18
    parts = []
    for sign in (1, -1):
        # half disc (D shape) beside the slot
        a = np.linspace(-math.pi / 2, math.pi / 2, 20)
        half = np.stack([slot / 2 + (r - slot / 2) * 0 + r * np.cos(a), r * np.sin(a)], 1)
        half = half[half[:, 0] >= slot / 2]
        d = np.concatenate([[[slot / 2, -math.sqrt(max(r * r - slot * slot / 4, 0))]], half,
                            [[slot / 2, math.sqrt(max(r * r - slot * slot / 4, 0))]]])
        if sign < 0:
            d = d * np.array([-1, 1])
        parts.append(geom.extrude([d], z, z + height, bevel=height * 0.45, bottom=False, crease=25))
    floor = geom.disc(r * 0.98, z + height * 0.3, 24)
    m = geom.merge(parts + [floor])
    m = m.transformed(geom.mat_rot_z(slot_angle))
    m.uv = 0.5 + 0.5 * m.pos[:, :2] / r * np.array([1, -1])
    return m


def jewel(r, z):
    """A ruby set in a gold chaton: returns (ruby mesh, chaton mesh)."""
    ruby = geom.lathe([(0.0, z), (r, z), (r * 0.98, z + r * 0.12), (r * 0.7, z + r * 0.3), (0.0, z + r * 0.36)],
                      24, smooth_profile=True)
    ruby.uv = 0.5 + 0.5 * ruby.pos[:, :2] / r * np.array([1, -1])
    chaton = geom.lathe([(r * 0.9, z - r * 0.2), (r * 1.55, z - r * 0.2), (r * 1.6, z + r * 0.05),
                         (r * 1.45, z + r * 0.18), (r * 1.02, z + r * 0.18), (r * 0.98, z)], 32)
    return ruby, chaton


# ---------------------------------------------------------------------------
# Balance and hairspring

def balance_wheel(r_out, rim_w, z0, thick, arms=3, screws=14):
    """Bimetallic-style balance: rim, straight arms, timing screws around
    the rim and a roller table. Returns (gilt mesh, steel mesh)."""
    r_in = r_out - rim_w
    rim = geom.extrude([geom.circle(r_out, 96), geom.circle(r_in, 96)], z0, z0 + thick, bevel=thick * 0.15,
                       bottom=False)
    arm_parts = []
    for k in range(arms):
        a = k * 2 * math.pi / arms + math.pi / 2
        ca, sa = math.cos(a), math.sin(a)
        w = rim_w * 0.9
        poly = np.array([(-w / 2, 0), (w / 2, 0), (w / 2, r_in + 2), (-w / 2, r_in + 2)])
        rot = np.array([[ca, sa], [-sa, ca]])
        poly = poly @ np.array([[math.cos(a - math.pi / 2), math.sin(a - math.pi / 2)],
                                [-math.sin(a - math.pi / 2), math.cos(a - math.pi / 2)]])
        arm_parts.append(geom.extrude([poly], z0, z0 + thick * 0.6, bevel=thick * 0.1, bottom=False, crease=20))
    hub = geom.extrude([geom.circle(rim_w * 1.2, 32)], z0, z0 + thick * 0.8, bevel=thick * 0.15, bottom=False)
    gilt = geom.merge([rim] + arm_parts + [hub])
    gilt.uv = 0.5 + 0.5 * gilt.pos[:, :2] / r_out * np.array([1, -1])
    steel = []
    for k in range(screws):
        a = (k + 0.5) * 2 * math.pi / screws
        head = geom.lathe([(0.0, 0.0), (rim_w * 0.32, 0.0), (rim_w * 0.32, rim_w * 0.25),
                           (rim_w * 0.2, rim_w * 0.4), (0.0, rim_w * 0.42)], 12)
        # the screw points outward from the rim
        m = head.transformed(geom.mat_rot_y(math.pi / 2) @ geom.mat_translate(r_out - 1, 0, z0 + thick / 2) @
                             geom.mat_rot_z(a))
        steel.append(m)
    roller = geom.cylinder(rim_w * 0.7, z0 - thick * 0.6, z0, 24, bevel=2)
    staff = geom.cylinder(rim_w * 0.18, z0 - thick * 1.5, z0 + thick * 2.2, 12, bevel=1)
    steel += [roller, staff]
    return gilt, geom.merge(steel)


def hairspring(r0, r1, turns, z0, height, thick, pts_per_turn=64):
    """A flat Archimedean spiral ribbon (four faces)."""
    n = int(turns * pts_per_turn)
    t = np.linspace(0, 1, n)
    a = t * turns * 2 * math.pi
    r = r0 + (r1 - r0) * t
    c = np.stack([r * np.cos(a), r * np.sin(a)], 1)
    tang = geom.normalize(np.gradient(c, axis=0))
    nrm = np.stack([tang[:, 1], -tang[:, 0]], 1)
    outer = c + nrm * thick / 2
    inner = c - nrm * thick / 2
    parts = []
    for edge, nsign in ((outer, 1), (inner, -1)):
        pos = np.concatenate([np.concatenate([edge, np.full((n, 1), z0)], 1),
                              np.concatenate([edge, np.full((n, 1), z0 + height)], 1)])
        nn = np.concatenate([nrm * nsign, np.zeros((n, 1))], 1)
        nn = np.concatenate([nn, nn])
        i = np.arange(n - 1)
        tri = np.concatenate([np.stack([i, i + 1, i + 1 + n], 1), np.stack([i, i + 1 + n, i + n], 1)])
        uv = np.stack([np.concatenate([t, t]), np.concatenate([np.zeros(n), np.ones(n)])], 1)
        parts.append(geom._fix_winding(geom.Mesh(pos, nn, uv, tri)))
    pos = np.concatenate([np.concatenate([outer, np.full((n, 1), z0 + height)], 1),
                          np.concatenate([inner, np.full((n, 1), z0 + height)], 1)])
    nn = np.tile([0, 0, 1.0], (2 * n, 1))
    i = np.arange(n - 1)
    tri = np.concatenate([np.stack([i, i + 1, i + 1 + n], 1), np.stack([i, i + 1 + n, i + n], 1)])
    uv = np.stack([np.concatenate([t, t]), np.concatenate([np.zeros(n), np.ones(n)])], 1)
    parts.append(geom._fix_winding(geom.Mesh(pos, nn, uv, tri)))
    return geom.merge(parts)


# ---------------------------------------------------------------------------
# Numerals

def roman_glyphs(text, height, stroke_w):
    """Polygons of Roman numerals (I, V, X) with serifs, laid out left to
    right and centred on the origin, letters standing along +y."""
    polys = []
    x = 0.0
    w_i = stroke_w
    serif_w = stroke_w * 2.6
    serif_h = stroke_w * 0.45
    adv = {"I": stroke_w * 2.2, "V": height * 0.62, "X": height * 0.62}
    letters = []
    for ch in text:
        letters.append((ch, x))
        x += adv[ch] + stroke_w * 0.5
    total = x - stroke_w * 0.5
    for ch, x0 in letters:
        x0 -= total / 2
        if ch == "I":
            cx = x0 + adv["I"] / 2
            polys.append(np.array([(cx - w_i / 2, 0), (cx + w_i / 2, 0), (cx + w_i / 2, height), (cx - w_i / 2, height)]))
            for yy in (0.0, height - serif_h):
                polys.append(np.array([(cx - serif_w / 2, yy), (cx + serif_w / 2, yy), (cx + serif_w / 2, yy + serif_h),
                                       (cx - serif_w / 2, yy + serif_h)]))
        else:
            wdt = adv[ch]
            if ch == "V":
                # two tapered strokes meeting at the bottom
                polys.append(np.array([(x0, height), (x0 + w_i * 1.3, height), (x0 + wdt / 2 + w_i * 0.3, 0),
                                       (x0 + wdt / 2 - w_i * 0.3, 0)]))
                polys.append(np.array([(x0 + wdt - w_i * 0.7, height), (x0 + wdt, height),
                                       (x0 + wdt / 2 + w_i * 0.25, 0), (x0 + wdt / 2 - w_i * 0.05, 0)]))
                for xx in (x0 + w_i * 0.65, x0 + wdt - w_i * 0.35):
                    polys.append(np.array([(xx - serif_w / 2, height - serif_h), (xx + serif_w / 2, height - serif_h),
                                           (xx + serif_w / 2, height), (xx - serif_w / 2, height)]))
            else:  # X
                polys.append(np.array([(x0, height), (x0 + w_i * 1.3, height), (x0 + wdt, 0),
                                       (x0 + wdt - w_i * 1.3, 0)]))
                polys.append(np.array([(x0 + wdt - w_i * 0.7, height), (x0 + wdt, height), (x0 + w_i * 0.7, 0),
                                       (x0, 0)]))
                for xx in (x0 + w_i * 0.65, x0 + wdt - w_i * 0.65):
                    for yy in (0.0, height - serif_h):
                        polys.append(np.array([(xx - serif_w / 2, yy), (xx + serif_w / 2, yy),
                                               (xx + serif_w / 2, yy + serif_h), (xx - serif_w / 2, yy + serif_h)]))
    return [p - np.array([0, height / 2]) for p in polys]


def numerals_ring(radius, height, stroke_w, z0, thick):
    """Applied Roman numerals I-XII around a dial, each standing radially
    (its foot toward the centre)."""
    names = ["XII", "I", "II", "III", "IIII", "V", "VI", "VII", "VIII", "IX", "X", "XI"]
    parts = []
    for k, name in enumerate(names):
        ang = k * math.pi / 6  # clockwise from 12
        for poly in roman_glyphs(name, height, stroke_w):
            m = geom.extrude([poly], z0, z0 + thick, bevel=thick * 0.2, bottom=False, crease=20)
            # letters stand with their top toward the rim
            rot = geom.mat_rot_z(-ang)
            m = m.transformed(geom.mat_translate(0, radius, 0) @ rot)
            parts.append(m)
    return geom.merge(parts)


# ---------------------------------------------------------------------------
# Chain, coins, key, plants, shell, snail

def chain(path, link_len, wire_r, n_major=12, n_minor=6):
    """Links along a 3-D path, alternating in orientation; each link a
    stretched torus."""
    path = np.asarray(path, np.float64)
    seg = np.linalg.norm(np.diff(path, axis=0), axis=1)
    s = np.concatenate([[0], np.cumsum(seg)])
    count = int(s[-1] / (link_len * 0.78))
    base = geom.torus(link_len * 0.32, wire_r, n_major, n_minor)
    base.pos[:, 0] *= 1.45  # oval link along x
    parts = []
    for k in range(count):
        d = k * link_len * 0.78
        i = min(np.searchsorted(s, d, side="right") - 1, len(seg) - 1)
        f = (d - s[i]) / max(seg[i], 1e-9)
        p = path[i] + f * (path[i + 1] - path[i])
        t = geom.normalize(path[i + 1] - path[i])
        up = np.array([0.0, 0.0, 1.0])
        side = geom.normalize(np.cross(up, t))
        if np.linalg.norm(side) < 1e-6:
            side = np.array([0.0, 1.0, 0.0])
        up2 = np.cross(t, side)
        if k % 2 == 0:
            frame = geom.mat_frame(t, side, up2, p)
        else:
            frame = geom.mat_frame(t, up2, -side, p)
        parts.append(base.transformed(frame))
    m = geom.merge(parts)
    m.uv = np.stack([m.pos[:, 0] * 0.002, m.pos[:, 1] * 0.002], 1)
    return m


def coin(r, thick):
    """A coin lying on its face: both faces and a reeded edge."""
    edge = geom.lathe([(r, 0.0), (r, thick)], 96, u_scale=48.0)
    # reeding: a gentle ripple of the edge normals
    a = np.arctan2(edge.pos[:, 1], edge.pos[:, 0])
    edge.pos[:, :2] *= (1 + 0.006 * np.cos(a * 120))[:, None]
    top = geom.disc(r * 0.995, thick, 64)
    bottom = geom.disc(r * 0.995, 0.0, 64, up=False)
    bevel = geom.lathe([(r * 0.995, thick), (r, thick * 0.9)], 96)
    m = geom.merge([edge, top, bottom, bevel])
    return m


def winding_key(length, z):
    """A watch key: a pipe with a square socket and a flat bow with a hole."""
    pipe = geom.lathe([(0.0, 0.0), (28, 0.0), (28, length * 0.55), (22, length * 0.62), (22, length * 0.7),
                       (0.0, length * 0.7)], 24)
    bow = geom.extrude([geom.circle(95, 48, 0, length * 0.7 + 80), geom.circle(45, 32, 0, length * 0.7 + 95)],
                       -12, 12, bevel=5, bottom=True, bottom_bevel=5)
    # the pipe lies along +y
    pipe = pipe.transformed(geom.mat_rot_x(-math.pi / 2))
    m = geom.merge([pipe, bow])
    m.uv = np.stack([m.pos[:, 0] * 0.004 + 0.5, m.pos[:, 1] * 0.002], 1)
    return m.translated(0, 0, z)


def crossed_quads(w, h, count, seed, cx=0.0, cy=0.0, z=0.0, lean=0.2, scale_var=0.3):
    """Tufts: vertical textured quads at several angles (two-sided
    material), for grass and water weed."""
    rng = np.random.default_rng(seed)
    parts = []
    for k in range(count):
        a = rng.uniform(0, math.pi)
        s = 1 + rng.uniform(-scale_var, scale_var)
        ww, hh = w * s, h * s
        dx, dy = rng.uniform(-w * 0.4, w * 0.4, 2)
        pos = np.array([(-ww / 2, 0, 0), (ww / 2, 0, 0), (ww / 2 + lean * hh, 0, hh), (-ww / 2 + lean * hh, 0, hh)])
        uv = np.array([(0, 1), (1, 1), (1, 0), (0, 0)], np.float64)
        nrm = np.tile([0, -1.0, 0.3], (4, 1))
        tri = np.array([(0, 1, 2), (0, 2, 3)])
        q = geom.Mesh(pos, geom.normalize(nrm), uv, tri)
        q = q.transformed(geom.mat_rot_z(a) @ geom.mat_translate(cx + dx, cy + dy, z))
        parts.append(q)
    return geom.merge(parts)


def leaf_mesh(length, width, z):
    """A gently curled leaf lying on the ground (two-sided material)."""
    nu, nv = 8, 12
    u = np.linspace(-1, 1, nu)
    v = np.linspace(-1, 1, nv)
    U, V = np.meshgrid(u, v)
    x = U * width / 2
    y = V * length / 2
    zz = z + 10 + 25 * U ** 2 + 18 * V ** 2
    pos = np.stack([x, y, zz], -1).reshape(-1, 3)
    uv = np.stack([(U + 1) / 2, 1 - (V + 1) / 2], -1).reshape(-1, 2)
    tri = []
    for j in range(nv - 1):
        for i in range(nu - 1):
            a = j * nu + i
            tri += [(a, a + 1, a + nu + 1), (a, a + nu + 1, a + nu)]
    m = geom.Mesh(pos, np.zeros_like(pos), uv, np.array(tri))
    return recompute_normals(m)


def recompute_normals(m):
    p = m.pos[m.tri]
    fn = np.cross(p[:, 1] - p[:, 0], p[:, 2] - p[:, 0])
    n = np.zeros_like(m.pos)
    for k in range(3):
        np.add.at(n, m.tri[:, k], fn)
    m.nrm = geom.normalize(n)
    return m


def snail_shell(r, turns=3.2, n_t=120, n_c=14):
    """A logarithmic-spiral shell: a tube of growing radius winding around
    the z axis and rising."""
    t = np.linspace(0, 1, n_t)
    a = t * turns * 2 * math.pi
    growth = np.exp((t - 1) * 2.4)
    centre_r = r * 0.55 * growth
    tube_r = r * 0.45 * growth
    c = np.stack([centre_r * np.cos(a), centre_r * np.sin(a), r * 0.9 * (1 - growth) + tube_r], 1)
    tang = geom.normalize(np.gradient(c, axis=0))
    radial = geom.normalize(np.stack([np.cos(a), np.sin(a), np.zeros_like(a)], 1))
    b = geom.normalize(np.cross(tang, radial))
    nn = np.cross(b, tang)
    ang = np.linspace(0, 2 * math.pi, n_c + 1)
    ring_n = nn[:, None, :] * np.cos(ang)[None, :, None] + b[:, None, :] * np.sin(ang)[None, :, None]
    pos = c[:, None, :] + tube_r[:, None, None] * ring_n
    uv = np.stack([np.broadcast_to(t[:, None], (n_t, n_c + 1)),
                   np.broadcast_to(ang[None, :] / (2 * math.pi), (n_t, n_c + 1))], -1)
    cols = n_c + 1
    tri = []
    for i in range(n_t - 1):
        j = np.arange(n_c)
        q = i * cols + j
        tri.append(np.stack([q, q + cols, q + cols + 1], 1))
        tri.append(np.stack([q, q + cols + 1, q + 1], 1))
    m = geom.Mesh(pos.reshape(-1, 3), ring_n.reshape(-1, 3), uv.reshape(-1, 2), np.concatenate(tri))
    return geom._fix_winding(m)


def snail_body(length, r):
    """A soft elongated body with two feelers."""
    body = geom.sphere(r, 24, 12)
    scale = np.array([length / (2 * r), 1.0, 0.55])
    body.pos *= scale
    body.pos[:, 2] += r * 0.55
    body.nrm = geom.normalize(body.nrm / scale)
    parts = [body]
    for side in (-1, 1):
        path = np.array([(length * 0.42, side * r * 0.2, r * 0.7), (length * 0.52, side * r * 0.35, r * 1.3),
                         (length * 0.58, side * r * 0.45, r * 1.8)])
        parts.append(geom.tube_along(path, r * 0.09, 8))
        parts.append(geom.sphere(r * 0.15, 10, 6).translated(*path[-1]))
    m = geom.merge(parts)
    m.uv = np.stack([m.pos[:, 0] / length + 0.5, m.pos[:, 2] / r * 0.5], 1)
    return m
