"""A small software renderer for the preview pictures: a vectorised z-buffer
rasteriser with perspective-correct texture coordinates, alpha testing, a
sun shadow map, Blinn highlights and reflections of the same environment
the cube maps are made from. It only has to show how the scene looks
before the engine draws it; it is not the engine's shading."""

import math

import numpy as np

from . import geom, textures as T


class Batch:
    """All triangles of the scene in world space with their attributes."""

    def __init__(self):
        self.focus = (np.full(3, np.inf), np.full(3, -np.inf))
        self.P = []    # (N,3,3) positions
        self.Nm = []   # (N,3,3) normals
        self.UV = []   # (N,3,2)
        self.mat = []  # (N,) material index

    def add(self, mesh, world, mat_index):
        m = mesh.transformed(world)
        lo, hi = m.pos.min(0), m.pos.max(0)
        if np.max(hi - lo) < 12000:
            # the shadow map covers the parts, not the ground under all
            self.focus = (np.minimum(self.focus[0], lo), np.maximum(self.focus[1], hi))
        self.P.append(m.pos[m.tri])
        self.Nm.append(m.nrm[m.tri])
        self.UV.append(m.uv[m.tri])
        self.mat.append(np.full(len(m.tri), mat_index, np.int32))

    def done(self, max_edge=1200.0):
        self.P = np.concatenate(self.P).astype(np.float32)
        self.Nm = np.concatenate(self.Nm).astype(np.float32)
        self.UV = np.concatenate(self.UV).astype(np.float32)
        self.mat = np.concatenate(self.mat)
        # Big triangles are cut into four until they are small, so that the
        # few that reach behind the camera (and are dropped, there is no
        # clipping) leave no visible hole.
        for _ in range(8):
            e = np.linalg.norm(self.P - np.roll(self.P, 1, axis=1), axis=2).max(1)
            big = e > max_edge
            if not big.any():
                break
            keep = ~big
            parts = [(self.P[keep], self.Nm[keep], self.UV[keep], self.mat[keep])]
            P, Nm, UV, M = self.P[big], self.Nm[big], self.UV[big], self.mat[big]

            def mid(a, i, j):
                return 0.5 * (a[:, i] + a[:, j])
            corners = []
            for A in (P, Nm, UV):
                m01, m12, m20 = mid(A, 0, 1), mid(A, 1, 2), mid(A, 2, 0)
                corners.append([np.stack([A[:, 0], m01, m20], 1), np.stack([m01, A[:, 1], m12], 1),
                                np.stack([m20, m12, A[:, 2]], 1), np.stack([m01, m12, m20], 1)])
            for k in range(4):
                parts.append((corners[0][k], corners[1][k], corners[2][k], M))
            self.P = np.concatenate([p[0] for p in parts])
            self.Nm = np.concatenate([p[1] for p in parts])
            self.UV = np.concatenate([p[2] for p in parts])
            self.mat = np.concatenate([p[3] for p in parts])
        return self


def _sample(tex, uv, wrap=True):
    """Bilinear sample of an (H, W, 4) float texture at uv (K, 2)."""
    h, w = tex.shape[:2]
    u = uv[:, 0] * w - 0.5
    v = uv[:, 1] * h - 0.5
    x0 = np.floor(u).astype(np.int64)
    y0 = np.floor(v).astype(np.int64)
    fx = (u - x0)[:, None]
    fy = (v - y0)[:, None]
    x1, y1 = x0 + 1, y0 + 1
    if wrap:
        x0 %= w
        x1 %= w
        y0 %= h
        y1 %= h
    else:
        x0, x1 = np.clip(x0, 0, w - 1), np.clip(x1, 0, w - 1)
        y0, y1 = np.clip(y0, 0, h - 1), np.clip(y1, 0, h - 1)
    a = tex[y0, x0]
    b = tex[y0, x1]
    c = tex[y1, x0]
    d = tex[y1, x1]
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy


def rasterize(xy, invz, width, height, alpha_test=None, max_candidates=6_000_000):
    """Visibility of triangles with screen positions xy (N,3,2) (pixels, y
    down) and 1/depth per vertex invz (N,3) (larger is nearer). Returns
    (triangle id per pixel or -1, perspective-correct barycentrics b1, b2,
    1/depth). alpha_test(tri_ids, b1, b2) -> keep mask, for cut-outs."""
    zbuf = np.zeros(width * height, np.float32)
    tid = np.full(width * height, -1, np.int64)
    bb1 = np.zeros(width * height, np.float32)
    bb2 = np.zeros(width * height, np.float32)
    x, y = xy[:, :, 0], xy[:, :, 1]
    x0 = np.floor(x.min(1)).astype(np.int64)
    x1 = np.ceil(x.max(1)).astype(np.int64)
    y0 = np.floor(y.min(1)).astype(np.int64)
    y1 = np.ceil(y.max(1)).astype(np.int64)
    ok = (x1 >= 0) & (y1 >= 0) & (x0 < width) & (y0 < height) & np.all(invz > 0, axis=1)
    area = (x[:, 1] - x[:, 0]) * (y[:, 2] - y[:, 0]) - (x[:, 2] - x[:, 0]) * (y[:, 1] - y[:, 0])
    ok &= np.abs(area) > 1e-9
    y0 = np.clip(y0, 0, height - 1)
    y1 = np.clip(y1, 0, height)
    ids_all = np.nonzero(ok & (y1 > y0))[0]
    # edge functions with the inside on their non-negative side:
    # E_k(x, y) = A_k x + B_k y + C_k for the edge opposite vertex k
    sgn = np.sign(area)
    A = np.stack([y[:, 1] - y[:, 2], y[:, 2] - y[:, 0], y[:, 0] - y[:, 1]], 1) * sgn[:, None]
    B = np.stack([x[:, 2] - x[:, 1], x[:, 0] - x[:, 2], x[:, 1] - x[:, 0]], 1) * sgn[:, None]
    C = np.stack([x[:, 1] * y[:, 2] - x[:, 2] * y[:, 1], x[:, 2] * y[:, 0] - x[:, 0] * y[:, 2],
                  x[:, 0] * y[:, 1] - x[:, 1] * y[:, 0]], 1) * sgn[:, None]
    est = (x1 - x0 + 1) * (y1 - y0 + 1) * 0.6 + 8
    start = 0
    cum = np.cumsum(est[ids_all])
    while start < len(ids_all):
        base = cum[start - 1] if start else 0.0
        end = int(np.searchsorted(cum, base + max_candidates, side="right"))
        end = max(end, start + 1)
        t = ids_all[start:end]
        start = end
        # one entry per (triangle, row)
        rows = (y1[t] - y0[t]).astype(np.int64)
        tr = np.repeat(t, rows)
        first = np.repeat(np.cumsum(rows) - rows, rows)
        ry = y0[tr] + (np.arange(len(tr)) - first)
        yc = ry + 0.5
        lo = np.full(len(tr), -1e30, np.float64)
        hi = np.full(len(tr), 1e30, np.float64)
        for k in range(3):
            a_ = A[tr, k].astype(np.float64)
            c_ = (B[tr, k] * yc + C[tr, k]).astype(np.float64)
            pos = a_ > 1e-12
            neg = a_ < -1e-12
            zero = ~(pos | neg)
            with np.errstate(divide="ignore", invalid="ignore"):
                xb = -c_ / a_
            lo = np.where(pos, np.maximum(lo, xb), lo)
            hi = np.where(neg, np.minimum(hi, xb), hi)
            hi = np.where(zero & (c_ < 0), -1e30, hi)
        bad = np.isnan(lo) | np.isnan(hi)
        lo = np.clip(np.where(bad, 1e9, lo), -1e9, 1e9)
        hi = np.clip(np.where(bad, -1e9, hi), -1e9, 1e9)
        xs = np.maximum(np.ceil(lo - 0.5), 0).astype(np.int64)
        xe = np.minimum(np.floor(hi - 0.5), width - 1).astype(np.int64)
        cnt = np.maximum(xe - xs + 1, 0)
        if cnt.sum() == 0:
            continue
        tt = np.repeat(tr, cnt)
        off = np.repeat(np.cumsum(cnt) - cnt, cnt)
        px = np.repeat(xs, cnt) + (np.arange(len(tt)) - off)
        py = np.repeat(ry, cnt)
        cx = px + 0.5
        cy = py + 0.5
        X = x[tt]
        Y = y[tt]
        ar = area[tt]
        w0 = ((X[:, 1] - cx) * (Y[:, 2] - cy) - (X[:, 2] - cx) * (Y[:, 1] - cy)) / ar
        w1 = ((X[:, 2] - cx) * (Y[:, 0] - cy) - (X[:, 0] - cx) * (Y[:, 2] - cy)) / ar
        w2 = 1 - w0 - w1
        pix = py * width + px
        iz = invz[tt]
        z = w0 * iz[:, 0] + w1 * iz[:, 1] + w2 * iz[:, 2]
        b1 = (w1 * iz[:, 1] / z).astype(np.float32)
        b2 = (w2 * iz[:, 2] / z).astype(np.float32)
        if alpha_test is not None:
            k = alpha_test(tt, b1, b2)
            tt, pix, z, b1, b2 = tt[k], pix[k], z[k], b1[k], b2[k]
        # nearest candidate per pixel within the batch, then against the
        # buffer
        order = np.lexsort((-z, pix))
        pix, z, tt, b1, b2 = pix[order], z[order], tt[order], b1[order], b2[order]
        firstp = np.ones(len(pix), bool)
        firstp[1:] = pix[1:] != pix[:-1]
        pix, z, tt, b1, b2 = pix[firstp], z[firstp], tt[firstp], b1[firstp], b2[firstp]
        better = z > zbuf[pix]
        pix = pix[better]
        zbuf[pix] = z[better]
        tid[pix] = tt[better]
        bb1[pix] = b1[better]
        bb2[pix] = b2[better]
    return tid, bb1, bb2, zbuf


class Renderer:
    def __init__(self, scene, images, sun_dir, pose=None):
        """images: texture name -> decoded RGBA uint8 arrays; pose: object
        name -> rotation put in front of its local matrix (as the engine
        turns the hands)."""
        self.scene = scene
        self.sun = -np.asarray(sun_dir, np.float32) / np.linalg.norm(sun_dir)  # towards the sun
        self.mats = list(scene.materials.values())
        self.mat_index = {m.name: i for i, m in enumerate(self.mats)}
        self.tex = []
        for m in self.mats:
            tex = None
            for ref in m.maps:
                if ref.type_name in ("Diffuse", "DiffuseAlpha"):
                    tex = images[ref.texture].astype(np.float32) / 255.0
                    break
            self.tex.append(tex)
        # mip chains of the colour textures for the shading
        self.chains = []
        for tex in self.tex:
            if tex is None:
                self.chains.append(None)
                continue
            chain = [tex]
            while chain[-1].shape[0] > 4 and chain[-1].shape[1] > 4:
                t = chain[-1]
                chain.append(0.25 * (t[0::2, 0::2] + t[1::2, 0::2] + t[0::2, 1::2] + t[1::2, 1::2]))
            self.chains.append(chain)
        self.batch = Batch()
        pose = pose or {}
        saved = {}
        for name, rot in pose.items():
            obj = scene.find(name)
            saved[name] = obj.matrix
            obj.matrix = rot @ obj.matrix
        for obj in scene.objects:
            if not obj.parts:
                continue
            world = scene.world_matrix(obj.name)
            for mat_name, mesh in obj.parts:
                self.batch.add(mesh, world, self.mat_index[mat_name])
        for name, m in saved.items():
            scene.find(name).matrix = m
        self.batch.done()
        kinds = np.zeros(len(self.mats), np.int32)  # 0 opaque, 1 cut-out, 2 glass, 3 shadow, 4 water
        for i, m in enumerate(self.mats):
            p = m.preview
            if p.get("multiply"):
                kinds[i] = 3
            elif p.get("water"):
                kinds[i] = 4
            elif p.get("alpha", 1.0) < 1.0:
                kinds[i] = 2
            elif m.alpha_ref is not None:
                kinds[i] = 1
        self.kind = kinds[self.batch.mat]
        self._shadow = None

    # -- projection helpers
    def _project_persp(self, P, cam_world, fov, width, height, window):
        view = np.linalg.inv(cam_world)
        q = P.reshape(-1, 3) @ view[:3, :3].astype(np.float32) + view[3, :3].astype(np.float32)
        depth = -q[:, 2]
        f = (height / 2) / math.tan(fov / 2)
        x0, y0 = window[0], window[1]
        with np.errstate(divide="ignore", invalid="ignore"):
            sx = width / 2 + q[:, 0] / depth * f - x0
            sy = height / 2 - q[:, 1] / depth * f - y0
            inv = np.where(depth > 1.0, 1.0 / depth, -1.0)
        xy = np.stack([sx, sy], 1).reshape(-1, 3, 2)
        return xy.astype(np.float32), inv.reshape(-1, 3).astype(np.float32)

    def _alpha_test(self, ids):
        b = self.batch

        def test(tt, b1, b2):
            keep = np.ones(len(tt), bool)
            tri = ids[tt]
            cut = self.kind[tri] == 1
            if not cut.any():
                return keep
            idx = np.nonzero(cut)[0]
            tr = tri[idx]
            uv = (b.UV[tr, 0] * (1 - b1[idx] - b2[idx])[:, None] + b.UV[tr, 1] * b1[idx][:, None] +
                  b.UV[tr, 2] * b2[idx][:, None])
            mats = b.mat[tr]
            for mi in np.unique(mats):
                sel = mats == mi
                tex = self.tex[mi]
                if tex is None:
                    continue
                a = _sample(tex, uv[sel])[:, 3]
                keep[idx[sel]] = a >= 0.5
            return keep
        return test

    def shadow_map(self, size=3072):
        """Depth from the sun (orthographic) of all opaque and cut-out
        triangles, over the box of the scene's parts (ground outside it is
        lit)."""
        if self._shadow is not None:
            return self._shadow
        z = self.sun
        x = geom.normalize(np.cross([0.0, 0.0, 1.0], z))
        y = np.cross(z, x)
        basis = np.stack([x, y, z], 1).astype(np.float32)  # world -> light
        sel = np.nonzero(self.kind <= 1)[0]
        P = self.batch.P[sel] @ basis
        flo, fhi = self.batch.focus
        corners = np.array([[a, b, c] for a in (flo[0], fhi[0]) for b in (flo[1], fhi[1])
                            for c in (flo[2], fhi[2])], np.float32) @ basis
        lo = corners.min(0)
        hi = corners.max(0)
        lo[2] = min(lo[2], P[:, :, 2].min())
        hi[2] = max(hi[2], P[:, :, 2].max())
        scale = (size - 2) / max(hi[0] - lo[0], hi[1] - lo[1])
        xy = np.stack([(P[:, :, 0] - lo[0]) * scale + 1, (hi[1] - P[:, :, 1]) * scale + 1], -1)
        # nearer to the sun = larger light z; keep it positive as "1/depth"
        inv = (P[:, :, 2] - lo[2] + 1.0) / (hi[2] - lo[2] + 2.0)
        tid, b1, b2, zb = rasterize(xy.astype(np.float32), inv.astype(np.float32), size, size,
                                    alpha_test=self._alpha_test(sel))
        self._shadow = (basis, lo, hi, scale, zb.reshape(size, size), size)
        return self._shadow

    def lit(self, Pw):
        basis, lo, hi, scale, zb, size = self.shadow_map()
        q = Pw @ basis
        u = (q[:, 0] - lo[0]) * scale + 1
        v = (hi[1] - q[:, 1]) * scale + 1
        d = (q[:, 2] - lo[2] + 1.0) / (hi[2] - lo[2] + 2.0)
        # percentage-closer filtering over a few taps
        acc = np.zeros(len(Pw), np.float32)
        taps = [(0, 0), (1.2, 0), (-1.2, 0), (0, 1.2), (0, -1.2)]
        bias = (8.0 + 3.0 / scale) / (hi[2] - lo[2] + 2.0)
        outside = (u < 0) | (v < 0) | (u >= size) | (v >= size)
        for dx, dy in taps:
            ix = np.clip((u + dx).astype(np.int64), 0, size - 1)
            iy = np.clip((v + dy).astype(np.int64), 0, size - 1)
            acc += ((d + bias >= zb[iy, ix]) | outside).astype(np.float32)
        return acc / len(taps)

    def render(self, cam_world, fov, width, height, exposure=1.0, window=None):
        """The picture of a camera (world matrix, vertical field of view)
        at width x height; window (x0, y0, w, h) renders only that part."""
        b = self.batch
        window = window or (0, 0, width, height)
        wx, wy, W, H = window
        eye = cam_world[3, :3].astype(np.float32)
        xy, inv = self._project_persp(b.P, cam_world, fov, width, height, window)
        # screen area per triangle, for the texture level of detail
        e1 = xy[:, 1] - xy[:, 0]
        e2 = xy[:, 2] - xy[:, 0]
        self._screen_area = np.abs(e1[:, 0] * e2[:, 1] - e1[:, 1] * e2[:, 0]) * 0.5
        # opaque and cut-out geometry
        sel = np.nonzero(self.kind <= 1)[0]
        tid, b1, b2, zb = rasterize(xy[sel], inv[sel], W, H, alpha_test=self._alpha_test(sel))
        covered = tid >= 0
        img = np.zeros((W * H, 3), np.float32)
        # background: the environment along each pixel's ray
        rays = self._rays(cam_world, fov, width, height, window)
        img[:] = T.environment_dir(rays, soft=True) * 0.35
        pix = np.nonzero(covered)[0]
        tri = sel[tid[pix]]
        img[pix] = self._shade(tri, b1[pix], b2[pix], eye)
        # shadows of the hands multiply what lies under them
        for kind in (3, 4, 2):
            ids = np.nonzero(self.kind == kind)[0]
            if len(ids) == 0:
                continue
            t2, c1, c2, z2 = rasterize(xy[ids], inv[ids], W, H)
            vis = (t2 >= 0) & (z2 > zb)
            p2 = np.nonzero(vis)[0]
            if len(p2) == 0:
                continue
            tri2 = ids[t2[p2]]
            w1, w2 = c1[p2], c2[p2]
            w0 = 1 - w1 - w2
            Pw = b.P[tri2, 0] * w0[:, None] + b.P[tri2, 1] * w1[:, None] + b.P[tri2, 2] * w2[:, None]
            Nw = geom.normalize(b.Nm[tri2, 0] * w0[:, None] + b.Nm[tri2, 1] * w1[:, None] +
                                b.Nm[tri2, 2] * w2[:, None]).astype(np.float32)
            uv = b.UV[tri2, 0] * w0[:, None] + b.UV[tri2, 1] * w1[:, None] + b.UV[tri2, 2] * w2[:, None]
            V = geom.normalize(eye - Pw).astype(np.float32)
            cosv = np.clip(np.sum(Nw * V, 1), 0, 1)
            fres = 0.04 + 0.96 * (1 - cosv) ** 5
            R = 2 * np.sum(Nw * V, 1)[:, None] * Nw - V
            env = T.environment_dir(R, soft=False)
            if kind == 3:
                tex = self.tex[self.mat_index["Shadow_hands"]]
                s = _sample(tex, uv)[:, :3]
                img[p2] = img[p2] * np.clip(2 * s, 0, 1.2)
            elif kind == 4:
                tint = np.array([0.10, 0.22, 0.24], np.float32)
                f = np.clip(fres * 1.2 + 0.05, 0, 1)[:, None]
                img[p2] = img[p2] * (1 - f) * np.array([0.78, 0.9, 0.9]) + env * f * 0.8 + tint * 0.1
            else:
                f = np.clip(fres + 0.03, 0, 1)[:, None]
                img[p2] = img[p2] * (1 - f) + env * f
                zb[p2] = np.maximum(zb[p2], z2[p2])
        img = img * exposure
        img = img / (1 + 0.15 * img)  # soft shoulder for the brightest highlights
        img = np.clip(img, 0, 1) ** (1 / 1.1)
        return (img.reshape(H, W, 3) * 255 + 0.5).astype(np.uint8)

    def _rays(self, cam_world, fov, width, height, window):
        f = (height / 2) / math.tan(fov / 2)
        wx, wy, W, H = window
        ys, xs = np.mgrid[wy:wy + H, wx:wx + W].astype(np.float32)
        d = np.stack([(xs + 0.5 - width / 2) / f, -(ys + 0.5 - height / 2) / f, -np.ones_like(xs)], -1)
        d = d.reshape(-1, 3) @ cam_world[:3, :3].astype(np.float32)
        return geom.normalize(d).astype(np.float32)

    def _shade(self, tri, b1, b2, eye):
        b = self.batch
        w0 = 1 - b1 - b2
        Pw = b.P[tri, 0] * w0[:, None] + b.P[tri, 1] * b1[:, None] + b.P[tri, 2] * b2[:, None]
        Nw = geom.normalize(b.Nm[tri, 0] * w0[:, None] + b.Nm[tri, 1] * b1[:, None] +
                            b.Nm[tri, 2] * b2[:, None]).astype(np.float32)
        uv = b.UV[tri, 0] * w0[:, None] + b.UV[tri, 1] * b1[:, None] + b.UV[tri, 2] * b2[:, None]
        V = geom.normalize(eye - Pw).astype(np.float32)
        # two-sided surfaces face the viewer
        flip = np.sum(Nw * V, 1) < 0
        Nw[flip] = -Nw[flip]
        mats = b.mat[tri]
        albedo = np.ones((len(tri), 3), np.float32)
        metal = np.zeros(len(tri), np.float32)
        gloss = np.zeros(len(tri), np.float32)
        # texture level from texels per pixel over each triangle
        uva = b.UV[tri]
        f1 = uva[:, 1] - uva[:, 0]
        f2 = uva[:, 2] - uva[:, 0]
        uv_area = np.abs(f1[:, 0] * f2[:, 1] - f1[:, 1] * f2[:, 0]) * 0.5
        ratio = uv_area / np.maximum(self._screen_area[tri], 1e-6)
        for mi in np.unique(mats):
            sel = mats == mi
            m = self.mats[mi]
            chain = self.chains[mi]
            if chain is not None:
                texels = ratio[sel] * chain[0].shape[0] * chain[0].shape[1]
                level = np.clip(np.rint(0.5 * np.log2(np.maximum(texels, 1e-9))), 0, len(chain) - 1).astype(int)
                out = np.empty((int(sel.sum()), 3), np.float32)
                uvs = uv[sel]
                for lv in np.unique(level):
                    k = level == lv
                    out[k] = _sample(chain[lv], uvs[k])[:, :3]
                albedo[sel] = out
            albedo[sel] *= np.asarray(m.preview.get("diffuse", m.diffuse)[:3], np.float32)
            metal[sel] = m.preview.get("metal", 0.0)
            gloss[sel] = m.preview.get("gloss", 0.2)
        L = self.sun.astype(np.float32)
        ndl = np.clip(Nw @ L, 0, 1)
        vis = self.lit(Pw)
        sun = ndl * vis
        H = geom.normalize(L[None, :] + V).astype(np.float32)
        power = 8 + 400 * gloss ** 2
        spec = np.clip(np.sum(Nw * H, 1), 0, 1) ** power * (power + 8) / 8 * sun
        R = 2 * np.sum(Nw * V, 1)[:, None] * Nw - V
        env = T.environment_dir(R, soft=True) * (1 - gloss[:, None]) + T.environment_dir(R, soft=False) * gloss[:, None]
        # occlusion of the sky for reflections that run into the scene
        ambient = T.environment_dir(Nw, soft=True) * 0.32
        cosv = np.clip(np.sum(Nw * V, 1), 0, 1)
        fres = 0.04 + 0.96 * (1 - cosv) ** 5
        diffuse = albedo * (ambient + 1.25 * sun[:, None] * np.array([1.0, 0.96, 0.88], np.float32))
        refl_tint = albedo * metal[:, None] + (1 - metal[:, None]) * fres[:, None]
        refl = env * refl_tint * (0.25 + 0.75 * gloss[:, None]) * (0.45 + 0.55 * vis[:, None])
        spec_col = (albedo * metal[:, None] + (1 - metal[:, None]) * 0.5) * spec[:, None]
        col = diffuse * (1 - 0.7 * metal[:, None]) + refl + spec_col * 0.6
        return col
