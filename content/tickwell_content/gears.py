"""Gear outlines with real tooth profiles and the meshes of wheels: an
involute toothed rim with chamfered edges, a recessed web with spokes, a
hub, an arbor and, when asked, a pinion. Every wheel is built about its own
origin with its axle on the z axis."""

import math

import numpy as np

from . import geom



def _around_wheel(tooth, count, pitch):
    """One tooth given as (radius, angle) points, repeated count times around
    the wheel, as x, y points."""
    angles = tooth[None, :, 1] + pitch * np.arange(count)[:, None]
    radii = np.broadcast_to(tooth[None, :, 0], angles.shape)
    return np.stack([radii * np.cos(angles), radii * np.sin(angles)], -1).reshape(-1, 2)

def _inv(phi):
    return np.tan(phi) - phi


def involute_outline(teeth, module, pressure_deg=20.0, addendum=1.0, dedendum=1.25,
                     flank_pts=5, tip_pts=3, root_pts=3, backlash=0.04):
    """Counter-clockwise outline of a spur gear with involute flanks. The
    outline is star-shaped about the origin (one point per direction)."""
    z = teeth
    rp = module * z / 2.0
    alpha = math.radians(pressure_deg)
    rb = rp * math.cos(alpha)
    ra = rp + module * addendum
    rf = rp - module * dedendum
    # half tooth angle at the pitch circle, thinned a little for backlash
    psi_p = math.pi / (2 * z) - backlash / z
    inv_a = _inv(alpha)

    def psi(r):
        r = np.maximum(r, rb)
        phi = np.arccos(np.clip(rb / r, -1, 1))
        return psi_p + inv_a - _inv(phi)

    r_start = max(rb, rf + 0.15 * module)
    rs = np.linspace(r_start, ra, flank_pts)
    # a fillet-like transition from the root circle up to the flank start
    rr = np.concatenate([[rf + 0.05 * module], rs]) if r_start > rf + 0.1 * module else rs
    ang_flank = psi(rr)
    ang_flank = np.where(rr < rb, psi(np.array(rb)), ang_flank)
    tip_half = float(psi(np.array(ra)))
    if tip_half < 0.02 / z:
        tip_half = 0.02 / z
    pitch = 2 * math.pi / z
    root_half_gap = pitch / 2 - float(ang_flank[0])

    tooth = []
    # rising (right) flank: angle -psi(r)
    for r, a in zip(rr, ang_flank):
        tooth.append((r, -a))
    for t in np.linspace(-tip_half, tip_half, tip_pts + 2)[1:-1]:
        tooth.append((ra, t))
    for r, a in zip(rr[::-1], ang_flank[::-1]):
        tooth.append((r, a))
    # root arc to the next tooth
    a0 = float(ang_flank[0])
    for t in np.linspace(a0, a0 + 2 * root_half_gap, root_pts + 2)[1:-1]:
        tooth.append((rf, t))
    return _around_wheel(np.array(tooth), z, pitch)


def pinion_outline(leaves, module, leaf_pts=7, root_pts=3):
    """A clock pinion: leaves with parallel flanks and round tips."""
    z = leaves
    rp = module * z / 2.0
    ra = rp + module * 1.0
    rf = rp - module * 1.4
    half = math.pi / (2 * z) * 1.05 * rp  # half leaf thickness (length)
    pitch = 2 * math.pi / z
    tooth = []
    # flank straight, parallel to the leaf's centreline
    for r in np.linspace(rf + 0.1 * module, ra - half * 0.6, 3):
        tooth.append((r, -math.asin(min(half / r, 0.99))))
    # round tip: a half circle of radius `half` centred on the centreline
    cx = ra - half
    for t in np.linspace(-math.pi / 2, math.pi / 2, leaf_pts)[1:-1]:
        x = cx + half * math.cos(t)
        y = half * math.sin(t)
        tooth.append((math.hypot(x, y), math.atan2(y, x)))
    for r in np.linspace(ra - half * 0.6, rf + 0.1 * module, 3):
        tooth.append((r, math.asin(min(half / r, 0.99))))
    a0 = math.asin(min(half / (rf + 0.1 * module), 0.99))
    for t in np.linspace(a0, pitch - a0, root_pts + 2)[1:-1]:
        tooth.append((rf, t))
    return _around_wheel(np.array(tooth), z, pitch)


def escape_outline(teeth, r_tip, depth, pts_back=5):
    """Club-toothed escape wheel: a nearly radial locking face, a slanted
    impulse face at the tip and a curved back down to the root."""
    pitch = 2 * math.pi / teeth
    rf = r_tip - depth
    tooth = []
    lock = 0.10 * pitch  # rake of the locking face
    tooth.append((rf, 0.0))
    tooth.append((r_tip, lock))
    tooth.append((r_tip - depth * 0.16, lock + 0.22 * pitch))  # club impulse face
    for t in np.linspace(0, 1, pts_back + 2)[1:-1]:
        # curved back of the tooth
        a = lock + 0.22 * pitch + t * (0.62 * pitch)
        r = r_tip - depth * 0.16 - (depth * 0.84) * (t ** 0.7)
        tooth.append((r, a))
    tooth.append((rf, 0.92 * pitch))
    return _around_wheel(np.array(tooth), teeth, pitch)


def _chaikin(p, passes=2):
    for _ in range(passes):
        q = np.roll(p, -1, axis=0)
        p = np.stack([0.75 * p + 0.25 * q, 0.25 * p + 0.75 * q], 1).reshape(-1, 2)
    return p


def spoke_windows(spokes, r_in, r_out, spoke_w, curve=0.0, n_arc=14):
    """Windows between the spokes of a wheel (clockwise rings, holes of the
    web). curve bends the spokes (radians of sweep from hub to rim)."""
    holes = []
    pitch = 2 * math.pi / spokes
    for i in range(spokes):
        a_c = i * pitch

        def side(r, sign, a_spoke):
            bend = curve * (r - r_in) / max(r_out - r_in, 1e-9)
            return a_spoke + bend + sign * math.asin(min(spoke_w / 2 / r, 0.95))

        outer = [(r_out, t) for t in np.linspace(side(r_out, +1, a_c), side(r_out, -1, a_c + pitch), n_arc)]
        rs = np.linspace(r_out, r_in, 6)[1:-1]
        down = [(r, side(r, -1, a_c + pitch)) for r in rs]
        inner = [(r_in, t) for t in np.linspace(side(r_in, -1, a_c + pitch), side(r_in, +1, a_c), max(4, n_arc // 3))]
        up = [(r, side(r, +1, a_c)) for r in rs[::-1]]
        ring = np.array(outer + down + inner + up)
        xy = np.stack([ring[:, 0] * np.cos(ring[:, 1]), ring[:, 0] * np.sin(ring[:, 1])], 1)
        holes.append(geom.cw(_chaikin(xy, 2)))
    return holes


def toothed_rim(outline, r_in, z0, z1, bevel, uv_r, inner_wall_from=None, bottom=True):
    """The toothed ring between a star-shaped outline and the circle r_in:
    top and bottom faces as strips, outer wall, chamfer and (optionally) the
    inner wall from inner_wall_from up to z1."""
    outline = geom.ccw(outline)
    ang = np.arctan2(outline[:, 1], outline[:, 0])
    inner = np.stack([r_in * np.cos(ang), r_in * np.sin(ang)], 1)
    top_outline = geom.offset_ring(outline, bevel) if bevel > 0 else outline
    parts = []

    def strip(a, b, z, up):
        n = len(a)
        pos = np.concatenate([np.concatenate([a, np.full((n, 1), z)], 1),
                              np.concatenate([b, np.full((n, 1), z)], 1)])
        nrm = np.tile([0, 0, 1.0 if up else -1.0], (2 * n, 1))
        uv = 0.5 + 0.5 * pos[:, :2] / uv_r * np.array([1, -1])
        i = np.arange(n)
        j = (i + 1) % n
        tri = np.concatenate([np.stack([i, j, j + n], 1), np.stack([i, j + n, i + n], 1)])
        return geom._fix_winding(geom.Mesh(pos, nrm, uv, tri))

    parts.append(strip(top_outline, inner, z1, True))
    if bottom:
        parts.append(strip(outline, inner, z0, False))
    wall_top = z1 - bevel
    parts.append(geom._wall(outline, z0, wall_top, 50.0, 0.002))
    if bevel > 0:
        parts.append(geom._wall(outline, wall_top, z1, 50.0, 0.002, tilt=(1.0, 1.0), inset=top_outline))
    if inner_wall_from is not None and inner_wall_from < z1:
        circ = geom.cw(geom.circle(r_in, max(48, len(outline) // 8)))
        parts.append(geom._wall(circ, inner_wall_from, z1, 50.0, 0.002))
    return geom.merge(parts)


def wheel(outline, z0, z1, r_in, hub_r, arbor_r, spokes=5, spoke_w=None, curve=0.0,
          web_recess=None, bevel=None, hub_h=None):
    """A complete wheel: toothed rim, spoked web, hub. Returns the mesh of
    the gilt parts; the arbor is returned separately (steel)."""
    thick = z1 - z0
    bevel = thick * 0.12 if bevel is None else bevel
    web_recess = thick * 0.25 if web_recess is None else web_recess
    r_outline = float(np.max(np.hypot(outline[:, 0], outline[:, 1])))
    uv_r = r_outline
    web_top = z1 - web_recess
    # Every camera looks down on the movement, so the undersides of wheels
    # are never seen and are not built.
    rim = toothed_rim(outline, r_in, z0, z1, bevel, uv_r, inner_wall_from=web_top, bottom=False)
    parts = [rim]
    if spokes and spokes > 0:
        spoke_w = spoke_w or max(r_in * 0.16, hub_r * 0.5)
        margin = max(r_in * 0.05, 3 * bevel, 4.0)
        holes = spoke_windows(spokes, hub_r * 1.25, r_in - margin, spoke_w, curve)
    else:
        holes = []
    web_rings = [geom.circle(r_in + 1e-3, max(64, 8 * spokes if spokes else 64))] + holes + \
                [geom.circle(arbor_r, 24)]
    web = geom.extrude(web_rings, z0, web_top, bevel=bevel * 0.5, bottom=False,
                       walls=[False] + [True] * (len(web_rings) - 1),
                       uv_top=lambda p: 0.5 + 0.5 * p / uv_r * np.array([1, -1]))
    parts.append(web)
    hub_h = hub_h if hub_h is not None else thick * 0.5
    hub = geom.lathe([(arbor_r, z1 + hub_h), (hub_r * 0.92, z1 + hub_h), (hub_r, z1 + hub_h - hub_r * 0.08),
                      (hub_r, z0 - hub_h * 0.3), (arbor_r, z0 - hub_h * 0.3)][::-1], 32,
                     v_scale=0.002)
    parts.append(hub)
    return geom.merge(parts)


def pinion(leaves, module, z0, z1, bevel=None):
    outline = pinion_outline(leaves, module)
    r_out = float(np.max(np.hypot(outline[:, 0], outline[:, 1])))
    bevel = (z1 - z0) * 0.05 if bevel is None else bevel
    rings = [outline]
    return geom.extrude(rings, z0, z1, bevel=min(bevel, module * 0.2), bottom=True,
                        uv_top=lambda p: 0.5 + 0.5 * p / r_out * np.array([1, -1]), crease=50.0)


def arbor(r, z0, z1, pivot_r=None):
    """A steel arbor with thinner pivots at both ends."""
    pr = pivot_r or r * 0.55
    prof = [(0.0, z0), (pr, z0), (pr, z0 + r * 1.2), (r, z0 + r * 2.0), (r, z1 - r * 2.0),
            (pr, z1 - r * 1.2), (pr, z1), (0.0, z1)]
    return geom.lathe(prof, 16, v_scale=0.004)
