"""Mesh building: triangle meshes with normals and texture coordinates,
polygon triangulation, extrusion of flat shapes with bevels, lathes and
sweeps. Everything is numpy; coordinates are the scene's (Z up, right-handed),
triangles are wound counter-clockwise around their outward normal here and
turned to the pack's clockwise order only when written (pack.py)."""

import math

import numpy as np


class Mesh:
    """An indexed triangle list: positions (N,3), normals (N,3), texture
    coordinates (N,2), optional second and third sets (N,2) and triangles
    (M,3). A third set needs a second."""

    def __init__(self, pos=None, nrm=None, uv=None, tri=None, uv2=None, uv3=None):
        self.pos = np.zeros((0, 3), np.float64) if pos is None else np.asarray(pos, np.float64)
        self.nrm = np.zeros((0, 3), np.float64) if nrm is None else np.asarray(nrm, np.float64)
        self.uv = np.zeros((0, 2), np.float64) if uv is None else np.asarray(uv, np.float64)
        self.uv2 = None if uv2 is None else np.asarray(uv2, np.float64)
        self.uv3 = None if uv3 is None else np.asarray(uv3, np.float64)
        self.tri = np.zeros((0, 3), np.int64) if tri is None else np.asarray(tri, np.int64).reshape(-1, 3)

    @property
    def nvert(self):
        return len(self.pos)

    def copy(self):
        return Mesh(self.pos.copy(), self.nrm.copy(), self.uv.copy(), self.tri.copy(),
                    None if self.uv2 is None else self.uv2.copy(),
                    None if self.uv3 is None else self.uv3.copy())

    def add(self, other):
        """Appends another mesh in place; returns self."""
        if other is None or other.nvert == 0:
            return self
        base = self.nvert
        if self.uv2 is not None or other.uv2 is not None:
            a = self.uv2 if self.uv2 is not None else self.uv
            b = other.uv2 if other.uv2 is not None else other.uv
            self.uv2 = np.concatenate([a, b])
        if self.uv3 is not None or other.uv3 is not None:
            a = self.uv3 if self.uv3 is not None else self.uv
            b = other.uv3 if other.uv3 is not None else other.uv
            self.uv3 = np.concatenate([a, b])
        self.pos = np.concatenate([self.pos, other.pos])
        self.nrm = np.concatenate([self.nrm, other.nrm])
        self.uv = np.concatenate([self.uv, other.uv])
        self.tri = np.concatenate([self.tri, other.tri + base])
        return self

    def transformed(self, m):
        """A copy moved by a 4x4 row-vector matrix (p' = p M)."""
        m = np.asarray(m, np.float64)
        out = self.copy()
        out.pos = self.pos @ m[:3, :3] + m[3, :3]
        n = self.nrm @ np.linalg.inv(m[:3, :3]).T
        out.nrm = normalize(n)
        if np.linalg.det(m[:3, :3]) < 0:
            out.tri = out.tri[:, [0, 2, 1]]
        return out

    def translated(self, x=0.0, y=0.0, z=0.0):
        out = self.copy()
        out.pos = out.pos + np.array([x, y, z])
        return out

    def flipped(self):
        """Faces turned inside out."""
        out = self.copy()
        out.nrm = -out.nrm
        out.tri = out.tri[:, [0, 2, 1]]
        return out


def merge(meshes):
    out = Mesh()
    for m in meshes:
        out.add(m)
    return out


def normalize(v, axis=-1):
    v = np.asarray(v, np.float64)
    n = np.linalg.norm(v, axis=axis, keepdims=True)
    return v / np.where(n < 1e-20, 1.0, n)


# ---------------------------------------------------------------------------
# Matrices (row-vector convention: p' = p M, translation in the fourth row)

def mat_translate(x, y, z):
    m = np.eye(4)
    m[3, :3] = (x, y, z)
    return m


def mat_rot_x(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[1, 0, 0, 0], [0, c, s, 0], [0, -s, c, 0], [0, 0, 0, 1]], np.float64)


def mat_rot_y(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[c, 0, -s, 0], [0, 1, 0, 0], [s, 0, c, 0], [0, 0, 0, 1]], np.float64)


def mat_rot_z(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[c, s, 0, 0], [-s, c, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]], np.float64)


def mat_frame(x_axis, y_axis, z_axis, origin):
    m = np.eye(4)
    m[0, :3] = x_axis
    m[1, :3] = y_axis
    m[2, :3] = z_axis
    m[3, :3] = origin
    return m


def mat_look(eye, target, up=(0.0, 0.0, 1.0)):
    """World matrix of a camera or light at eye whose local -Z looks at the
    target, local Y as close to up as possible, local X to the right."""
    eye = np.asarray(eye, np.float64)
    fwd = normalize(np.asarray(target, np.float64) - eye)
    z = -fwd
    x = np.cross(np.asarray(up, np.float64), z)
    if np.linalg.norm(x) < 1e-9:
        x = np.cross((0.0, 1.0, 0.0), z)
    x = normalize(x)
    y = np.cross(z, x)
    return mat_frame(x, y, z, eye)


# ---------------------------------------------------------------------------
# 2-D polygons

def circle(r, n, cx=0.0, cy=0.0, a0=0.0):
    a = a0 + np.arange(n) * (2 * math.pi / n)
    return np.stack([cx + r * np.cos(a), cy + r * np.sin(a)], axis=1)


def rounded_rect(w, h, r, n_corner=8, cx=0.0, cy=0.0):
    """Counter-clockwise rounded rectangle of width w, height h."""
    r = min(r, w / 2, h / 2)
    pts = []
    corners = [(w / 2 - r, -h / 2 + r, -math.pi / 2), (w / 2 - r, h / 2 - r, 0.0),
               (-w / 2 + r, h / 2 - r, math.pi / 2), (-w / 2 + r, -h / 2 + r, math.pi)]
    for (x, y, a0) in corners:
        for i in range(n_corner + 1):
            a = a0 + (math.pi / 2) * i / n_corner
            pts.append((cx + x + r * math.cos(a), cy + y + r * math.sin(a)))
    return np.array(pts)


def signed_area(p):
    x, y = p[:, 0], p[:, 1]
    return 0.5 * float(np.sum(x * np.roll(y, -1) - np.roll(x, -1) * y))


def ccw(p):
    p = np.asarray(p, np.float64)
    return p if signed_area(p) > 0 else p[::-1].copy()


def cw(p):
    p = np.asarray(p, np.float64)
    return p if signed_area(p) < 0 else p[::-1].copy()


def _inside_tri(px, py, a, b, c, eps=1e-12):
    d1 = (px - b[0]) * (a[1] - b[1]) - (a[0] - b[0]) * (py - b[1])
    d2 = (px - c[0]) * (b[1] - c[1]) - (b[0] - c[0]) * (py - c[1])
    d3 = (px - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (py - a[1])
    neg = (d1 < -eps) | (d2 < -eps) | (d3 < -eps)
    pos = (d1 > eps) | (d2 > eps) | (d3 > eps)
    return ~(neg & pos)


def _bridge_holes(P, outer, holes):
    """Joins every hole to the outer ring by a pair of bridge edges (the
    classic hole elimination), giving one ring of vertex indices."""
    poly = list(outer)
    for hole in sorted(holes, key=lambda h: -P[h, 0].max()):
        hole = list(hole)
        mi = int(np.argmax(P[hole, 0]))
        M = P[hole[mi]]
        best = None
        n = len(poly)
        for k in range(n):
            a, b = P[poly[k]], P[poly[(k + 1) % n]]
            if (a[1] - M[1]) * (b[1] - M[1]) > 0 or a[1] == b[1]:
                continue
            t = (M[1] - a[1]) / (b[1] - a[1])
            x = a[0] + t * (b[0] - a[0])
            if x < M[0] - 1e-9:
                continue
            if best is None or x < best[0]:
                best = (x, k)
        if best is None:
            raise ValueError("hole outside the outer ring")
        x, k = best
        a_i, b_i = k, (k + 1) % n
        cand = a_i if P[poly[a_i], 0] > P[poly[b_i], 0] else b_i
        I = np.array([x, M[1]])
        Pc = P[poly[cand]]
        # A vertex inside the triangle (M, I, Pc) would cross the bridge: take
        # the one nearest in angle to the ray instead.
        idx = np.array(poly)
        inside = _inside_tri(P[idx, 0], P[idx, 1], M, I, Pc)
        inside[cand] = False
        inside &= (P[idx, 0] > M[0])
        if inside.any():
            cands = np.nonzero(inside)[0]
            d = P[idx[cands]] - M
            ang = np.abs(np.arctan2(d[:, 1], d[:, 0]))
            order = np.lexsort((np.hypot(d[:, 0], d[:, 1]), ang))
            cand = int(cands[order[0]])
        # A bridge vertex can occur twice in the ring; take the occurrence
        # whose interior angle holds the new bridge.
        Pc = P[poly[cand]]
        same = [j for j in range(len(poly)) if np.all(P[poly[j]] == Pc)]
        if len(same) > 1:
            for j in same:
                A = P[poly[(j - 1) % len(poly)]] - Pc
                B = P[poly[(j + 1) % len(poly)]] - Pc
                d = M - Pc
                ab = (math.atan2(A[1], A[0]) - math.atan2(B[1], B[0])) % (2 * math.pi)
                db = (math.atan2(d[1], d[0]) - math.atan2(B[1], B[0])) % (2 * math.pi)
                if db < ab:
                    cand = j
                    break
        ring = hole[mi:] + hole[:mi] + [hole[mi]]
        poly = poly[:cand + 1] + ring + [poly[cand]] + poly[cand + 1:]
    return poly


def _earclip(P, poly):
    """Ear clipping over a ring of vertex indices (counter-clockwise), with
    a linked list so that only the neighbours of a clipped ear are tested
    again."""
    n = len(poly)
    if n < 3:
        return []
    idx = list(poly)
    prv = [(i - 1) % n for i in range(n)]
    nxt = [(i + 1) % n for i in range(n)]
    alive = [True] * n
    X = P[idx]

    def cross(i):
        a, b, c = X[prv[i]], X[i], X[nxt[i]]
        return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])

    reflex = set(i for i in range(n) if cross(i) <= 1e-12)
    # Coordinates of the reflex vertices; others are NaN, which never tests
    # inside a triangle.
    RX = np.full((n, 2), np.nan)
    for i in reflex:
        RX[i] = X[i]

    def unreflex(j):
        reflex.discard(j)
        RX[j] = np.nan

    def is_ear(i):
        if i in reflex:
            return False
        a, b, c = X[prv[i]], X[i], X[nxt[i]]
        lo = np.minimum(np.minimum(a, b), c)
        hi = np.maximum(np.maximum(a, b), c)
        box = (RX[:, 0] >= lo[0]) & (RX[:, 0] <= hi[0]) & (RX[:, 1] >= lo[1]) & (RX[:, 1] <= hi[1])
        if not box.any():
            return True
        rp = RX[box]
        ins = _inside_tri(rp[:, 0], rp[:, 1], a, b, c)
        if not ins.any():
            return True
        rp = rp[ins]
        same = (np.all(rp == a, axis=1) | np.all(rp == b, axis=1) | np.all(rp == c, axis=1))
        return bool(np.all(same))

    ear = [is_ear(i) for i in range(n)]
    tris = []
    remaining = n
    i = 0
    stall = 0
    while remaining > 3:
        if alive[i] and ear[i]:
            p_, n_ = prv[i], nxt[i]
            tris.append((idx[p_], idx[i], idx[n_]))
            alive[i] = False
            nxt[p_] = n_
            prv[n_] = p_
            remaining -= 1
            for j in (p_, n_):
                if j in reflex and cross(j) > 1e-12:
                    unreflex(j)
            if i in reflex:
                unreflex(i)
            ear[p_] = is_ear(p_)
            ear[n_] = is_ear(n_)
            i = n_
            stall = 0
            continue
        i = nxt[i]
        stall += 1
        if stall > remaining + 1:
            # numerically degenerate remainder: clip the least reflex vertex
            cand = [j for j in range(n) if alive[j]]
            j = max(cand, key=cross)
            ear[j] = True
            unreflex(j)
            i = j
            stall = 0
    rest = [j for j in range(n) if alive[j]]
    if len(rest) == 3:
        j = rest[0]
        tris.append((idx[prv[j]], idx[j], idx[nxt[j]]))
    return tris


def triangulate(rings):
    """Triangles (counter-clockwise) of a polygon with holes. rings[0] is the
    outer ring, the others holes; returns (points (N,2), triangles (M,3))
    with the points of all rings in order."""
    rings = [ccw(rings[0])] + [cw(h) for h in rings[1:]]
    P = np.concatenate(rings)
    starts = np.cumsum([0] + [len(r) for r in rings])
    outer = list(range(starts[0], starts[1]))
    holes = [list(range(starts[i], starts[i + 1])) for i in range(1, len(rings))]
    poly = _bridge_holes(P, outer, holes)
    tris = _earclip(P, poly)
    tris = np.array(tris, np.int64).reshape(-1, 3)
    return P, tris


def offset_ring(p, d, limit=3.0):
    """Moves every vertex of a ring by d to the left of its direction of
    travel (inward for a counter-clockwise outer ring and for a clockwise
    hole), with mitred corners whose length is capped."""
    prev = np.roll(p, 1, axis=0)
    nxt = np.roll(p, -1, axis=0)
    e1 = normalize(p - prev)
    e2 = normalize(nxt - p)
    n1 = np.stack([-e1[:, 1], e1[:, 0]], axis=1)
    n2 = np.stack([-e2[:, 1], e2[:, 0]], axis=1)
    m = normalize(n1 + n2)
    cosh = np.sum(m * n1, axis=1)
    k = 1.0 / np.maximum(cosh, 1.0 / limit)
    return p + m * (d * k)[:, None]


def ring_normals(p, crease_deg=40.0):
    """Outward 2-D normals of a ring's vertices for side walls. Returns
    (points, normals, arc length, source index), with vertices doubled at
    corners sharper than the crease angle. Outward is the right of the
    direction of travel."""
    n = len(p)
    nxt = np.roll(p, -1, axis=0)
    e = nxt - p
    L = np.linalg.norm(e, axis=1)
    en = normalize(e)
    out_n = np.stack([en[:, 1], -en[:, 0]], axis=1)  # right of travel
    prev_n = np.roll(out_n, 1, axis=0)
    cos_turn = np.sum(out_n * prev_n, axis=1)
    sharp = cos_turn < math.cos(math.radians(crease_deg))
    smooth = normalize(out_n + prev_n)
    s = np.concatenate([[0.0], np.cumsum(L)])
    reps = np.where(sharp, 2, 1)
    src = np.repeat(np.arange(n), reps)
    nrm = smooth[src].copy()
    # at a sharp corner the first copy ends the previous edge, the second
    # starts the next one
    first = np.concatenate([[0], np.cumsum(reps)[:-1]])
    nrm[first[sharp]] = prev_n[sharp]
    nrm[first[sharp] + 1] = out_n[sharp]
    pts = p[src]
    arc = s[src]
    # closing vertex so texture coordinates do not wrap backwards
    pts = np.concatenate([pts, p[:1]])
    nrm = np.concatenate([nrm, (out_n[-1] if sharp[0] else smooth[0])[None]])
    arc = np.concatenate([arc, [s[n]]])
    src = np.concatenate([src, [0]])
    return pts, nrm, arc, src


def _wall(ring, z0, z1, crease, uv_scale, tilt=None, inset=None):
    """A wall between a ring at z0 and the same ring (or its inset) at z1.
    Vertices of the ring at z1 may be offset (chamfer); tilt gives the
    z-component weight of the normal for a chamfer."""
    pts, nrm, arc, src = ring_normals(ring, crease)
    top = pts if inset is None else inset[src]
    m = len(pts)
    if tilt is None:
        n3 = np.concatenate([nrm, np.zeros((m, 1))], axis=1)
        n3 = np.concatenate([n3, n3])
    else:
        n3 = normalize(np.concatenate([nrm * tilt[0], np.full((m, 1), tilt[1])], axis=1))
        n3 = np.concatenate([n3, n3])
    pos = np.concatenate([np.concatenate([pts, np.full((m, 1), z0)], axis=1),
                          np.concatenate([top, np.full((m, 1), z1)], axis=1)])
    uv = np.concatenate([np.stack([arc, np.full(m, z0)], axis=1),
                         np.stack([arc, np.full(m, z1)], axis=1)]) * uv_scale
    i = np.arange(m - 1)
    i = i[np.any(pts[i] != pts[i + 1], axis=1)]  # no quads across doubled corners
    a, b, c, d = i, i + 1, i + m, i + 1 + m
    # outward normal, counter-clockwise seen from outside: (a, b, d), (a, d, c)
    tri = np.concatenate([np.stack([a, b, d], 1), np.stack([a, d, c], 1)])
    return _fix_winding(Mesh(pos, n3, uv, tri))


def _face_from(P, tri, z, up, uv_fn):
    pos = np.concatenate([P, np.full((len(P), 1), z)], axis=1)
    nrm = np.tile([0.0, 0.0, 1.0 if up else -1.0], (len(P), 1))
    uv = uv_fn(P) if uv_fn else P.copy()
    return Mesh(pos, nrm, uv, tri if up else tri[:, [0, 2, 1]])


def extrude(rings, z0, z1, bevel=0.0, bottom=True, bottom_bevel=0.0, crease=40.0,
            uv_top=None, side_scale=1.0, walls=None, chamfer_tilt=(1.0, 1.0)):
    """A flat shape (outer ring and holes) extruded from z0 to z1, with a
    chamfer of width bevel on the top edges (and bottom_bevel below).
    uv_top maps 2-D points to texture coordinates of the top and bottom
    faces; walls lists, per ring, whether its side wall is built."""
    rings = [ccw(rings[0])] + [cw(h) for h in rings[1:]]
    walls = walls or [True] * len(rings)
    uv_fn = uv_top or (lambda p: p * 0.001)
    parts = []
    tops = [offset_ring(r, bevel) if bevel > 0 else r for r in rings]
    P, tri = triangulate(tops)
    parts.append(_face_from(P, tri, z1, True, uv_fn))
    if bottom:
        if bottom_bevel != bevel:
            bots = [offset_ring(r, bottom_bevel) if bottom_bevel > 0 else r for r in rings]
            P, tri = triangulate(bots)
        parts.append(_face_from(P, tri, z0, False, uv_fn))
    for k, r in enumerate(rings):
        if not walls[k]:
            continue
        w0 = z0 + (bottom_bevel if bottom else 0.0)
        w1 = z1 - bevel
        if w1 > w0:
            parts.append(_wall(r, w0, w1, crease, side_scale * 0.001))
        if bevel > 0:
            parts.append(_wall(r, w1, z1, crease, side_scale * 0.001, tilt=chamfer_tilt,
                               inset=tops[k]))
        if bottom and bottom_bevel > 0:
            parts.append(_wall(r, z0 + bottom_bevel, z0, crease, side_scale * 0.001,
                               tilt=(1.0, -1.0), inset=offset_ring(r, bottom_bevel)))
    return merge(parts)


# ---------------------------------------------------------------------------
# Solids of revolution

def lathe(profile, n, a0=0.0, a1=2 * math.pi, crease=35.0, u_scale=1.0, v_scale=None,
          smooth_profile=None):
    """Revolves a profile of (r, z) points about the z axis. The profile runs
    so that the surface's outside lies to its right when it is drawn in the
    (r, z) plane with r to the right and z up (bottom to top along the
    outside). Returns a mesh with u = angle / 2pi * u_scale and v = arc
    length of the profile * v_scale."""
    prof = np.asarray(profile, np.float64)
    closed = a1 - a0 >= 2 * math.pi - 1e-9
    # profile normals with creases
    seg = prof[1:] - prof[:-1]
    segn = normalize(np.stack([seg[:, 1], -seg[:, 0]], axis=1))  # right of travel
    pts, nrm, arc = [], [], []
    s = np.concatenate([[0.0], np.cumsum(np.linalg.norm(seg, axis=1))])
    for i in range(len(prof)):
        ns = []
        if i > 0:
            ns.append(segn[i - 1])
        if i < len(seg):
            ns.append(segn[i])
        if len(ns) == 2 and np.dot(ns[0], ns[1]) < math.cos(math.radians(crease)) and \
                (smooth_profile is None or not smooth_profile):
            pts += [prof[i], prof[i]]
            nrm += [ns[0], ns[1]]
            arc += [s[i], s[i]]
        else:
            pts.append(prof[i])
            nrm.append(normalize(np.sum(ns, axis=0)))
            arc.append(s[i])
    pts, nrm, arc = np.array(pts), np.array(nrm), np.array(arc)
    # drop zero-length segments that a doubled vertex makes (strip pairs)
    m = len(pts)
    cols = n + 1
    ang = a0 + (a1 - a0) * np.arange(cols) / n
    ca, sa = np.cos(ang), np.sin(ang)
    r = pts[:, 0][:, None]
    z = pts[:, 1][:, None]
    pos = np.stack([r * ca[None, :], r * sa[None, :], np.broadcast_to(z, (m, cols))], axis=2)
    nr = nrm[:, 0][:, None]
    nz = nrm[:, 1][:, None]
    nn = np.stack([nr * ca[None, :], nr * sa[None, :], np.broadcast_to(nz, (m, cols))], axis=2)
    vs = v_scale if v_scale is not None else 1.0 / max(arc[-1], 1e-9)
    uu = np.broadcast_to((np.arange(cols) / n * u_scale)[None, :], (m, cols))
    vv = np.broadcast_to((arc * vs)[:, None], (m, cols))
    uv = np.stack([uu, vv], axis=2)
    rows = []
    for i in range(m - 1):
        if np.allclose(pts[i], pts[i + 1]):
            continue  # crease pair
        j = np.arange(n)
        a = i * cols + j
        b = a + 1
        c = a + cols
        d = c + 1
        # outside to the right of the profile: (a, c, d), (a, d, b) is ccw
        rows.append(np.stack([a, b, d], 1))
        rows.append(np.stack([a, d, c], 1))
    tri = np.concatenate(rows) if rows else np.zeros((0, 3), np.int64)
    mesh = Mesh(pos.reshape(-1, 3), nn.reshape(-1, 3), uv.reshape(-1, 2), tri)
    return _fix_winding(mesh)


def _fix_winding(mesh):
    """Turns triangles whose winding disagrees with their vertex normals
    (lathe profiles may be given in either direction)."""
    if len(mesh.tri) == 0:
        return mesh
    p = mesh.pos[mesh.tri]
    g = np.cross(p[:, 1] - p[:, 0], p[:, 2] - p[:, 0])
    n = mesh.nrm[mesh.tri].sum(axis=1)
    bad = np.sum(g * n, axis=1) < 0
    mesh.tri[bad] = mesh.tri[bad][:, [0, 2, 1]]
    return mesh


def disc(r, z, n, up=True, r0=0.0, uv_r=None):
    """A flat disc or annulus at height z with planar texture coordinates
    (0.5 + 0.5 x / uv_r)."""
    uv_r = uv_r or r
    a = np.arange(n + 1) * (2 * math.pi / n)
    if r0 <= 0:
        ring = np.stack([r * np.cos(a[:-1]), r * np.sin(a[:-1])], 1)
        pos = np.concatenate([[[0, 0]], ring])
        tri = np.stack([np.zeros(n, np.int64), 1 + np.arange(n), 1 + (np.arange(n) + 1) % n], 1)
    else:
        outer = np.stack([r * np.cos(a), r * np.sin(a)], 1)
        inner = np.stack([r0 * np.cos(a), r0 * np.sin(a)], 1)
        pos = np.concatenate([outer, inner])
        j = np.arange(n)
        m = n + 1
        tri = np.concatenate([np.stack([j, j + 1, j + 1 + m], 1), np.stack([j, j + 1 + m, j + m], 1)])
    pos3 = np.concatenate([pos, np.full((len(pos), 1), z)], 1)
    nrm = np.tile([0, 0, 1.0 if up else -1.0], (len(pos), 1))
    uv = 0.5 + 0.5 * pos / uv_r * np.array([1, -1])
    m = Mesh(pos3, nrm, uv, tri)
    return _fix_winding(m)


def cylinder(r, z0, z1, n, caps=True, bevel=0.0):
    """A closed cylinder about the z axis, optionally with chamfered rims."""
    b = min(bevel, (z1 - z0) / 2, r / 2)
    prof = [(0.0, z0)] if caps else []
    if b > 0:
        prof += [(r - b, z0), (r, z0 + b), (r, z1 - b), (r - b, z1)]
    else:
        prof += [(r, z0), (r, z1)]
    if caps:
        prof.append((0.0, z1))
    return lathe(prof, n)


def torus(R, r, n_major, n_minor):
    prof = [(R + r * math.cos(a), r * math.sin(a))
            for a in np.linspace(-math.pi, math.pi, n_minor + 1)]
    return lathe(prof, n_major, smooth_profile=True)


def sphere(r, n_lon, n_lat, z=0.0):
    prof = [(r * math.sin(t), z - r * math.cos(t)) for t in np.linspace(0, math.pi, n_lat + 1)]
    return lathe(prof, n_lon, smooth_profile=True)


def box(sx, sy, sz, bevel=0.0, cx=0.0, cy=0.0, z0=0.0):
    rect = np.array([[-sx / 2, -sy / 2], [sx / 2, -sy / 2], [sx / 2, sy / 2], [-sx / 2, sy / 2]])
    m = extrude([rect], z0, z0 + sz, bevel=bevel, bottom=True, bottom_bevel=bevel)
    return m.translated(cx, cy, 0)


def tube_along(path, radius, n_around, closed=False):
    """A round tube along a 3-D polyline."""
    path = np.asarray(path, np.float64)
    m = len(path)
    t = np.gradient(path, axis=0)
    t = normalize(t)
    ref = np.array([0.0, 0.0, 1.0])
    side = np.cross(t, ref)
    bad = np.linalg.norm(side, axis=1) < 1e-6
    side[bad] = np.cross(t[bad], [1.0, 0.0, 0.0])
    side = normalize(side)
    up = np.cross(side, t)
    a = np.arange(n_around + 1) * (2 * math.pi / n_around)
    ca, sa = np.cos(a), np.sin(a)
    nn = side[:, None, :] * ca[None, :, None] + up[:, None, :] * sa[None, :, None]
    pos = path[:, None, :] + radius * nn
    s = np.concatenate([[0], np.cumsum(np.linalg.norm(np.diff(path, axis=0), axis=1))])
    uv = np.stack([np.broadcast_to(s[:, None] * 0.002, (m, n_around + 1)),
                   np.broadcast_to(a[None, :] / (2 * math.pi), (m, n_around + 1))], axis=2)
    cols = n_around + 1
    rows = []
    for i in range(m - 1):
        j = np.arange(n_around)
        q = i * cols + j
        rows.append(np.stack([q, q + cols, q + cols + 1], 1))
        rows.append(np.stack([q, q + cols + 1, q + 1], 1))
    mesh = Mesh(pos.reshape(-1, 3), nn.reshape(-1, 3), uv.reshape(-1, 2), np.concatenate(rows))
    return _fix_winding(mesh)


def planar_uv(scale, ox=0.0, oy=0.0):
    """Texture coordinates of top faces: (x - ox, -(y - oy)) * scale + 0.5."""
    def fn(p):
        return np.stack([(p[:, 0] - ox) * scale + 0.5, -(p[:, 1] - oy) * scale + 0.5], axis=1)
    return fn
