"""Light maps baked from the scene: the sun's shadow and the sky's ambient
occlusion of the surfaces that things stand on (the terrace, the well's rim,
the watch's plate), so that the watch, the lid and the well sit on the
ground in the engine's picture as in the preview.

A light map's red channel is the share of the sun that reaches a texel (its
shadow), green the share of the sky it sees (ambient occlusion); the
material's effect multiplies the sun's and the ambient light by them. The
texels are laid out by a texture-coordinate set of the part that covers it
once (planar over the terrace, angle by profile over the rim, planar over
the plate). Visibility comes from the preview renderer's sun shadow map and
from a few more depth maps over the sky."""

import concurrent.futures as cf
import math
import multiprocessing

import numpy as np

from . import dds, geom, noise as N
from .model import TextureJob

# (object, material, texture, size in texels, texture-coordinate set)
BAKES = [
    ("Terrace01", "Stone_terrace", "Terrace_light.dds", 512, "uv3"),
    ("WellRim01", "Bronze_rim", "WellRim_light.dds", (512, 64), "uv2"),
    ("Plate01", "Mechanism_plate", "Plate_light.dds", 256, "uv2"),
]
# The terrace's light map covers this square of the terrace round the
# watch and the well (x0, y0, size); the sampler clamps, so beyond it the
# border texels (open, sunlit ground) go on.
TERRACE_BOX = (-4400.0, -5200.0, 10400.0)
# Sky directions of the occlusion: three rings of elevation.
_SKY = [(math.radians(e), math.radians(a + 25 * k)) for k, e in enumerate((25, 48, 72))
        for a in range(0, 360, 72 if e < 60 else 180)]


def texture_jobs(s):
    """Registers the light maps as textures that the bake fills in later
    (no texture function: they are made from the built scene)."""
    return {name: s.texture(TextureJob(name, None, (), "ARGB", True)) for _, _, name, _, _ in BAKES}


def terrace_uv(pos):
    x0, y0, size = TERRACE_BOX
    return np.stack([(pos[:, 0] - x0) / size, 1 - (pos[:, 1] - y0) / size], axis=1)


def _texels(mesh, uv, width, height):
    """World position and normal of the surface at every texel centre that
    a triangle covers (index into the flat image, position, normal)."""
    from .preview import rasterize
    xy = np.stack([uv[:, 0] * width, uv[:, 1] * height], axis=1)[mesh.tri].astype(np.float32)
    invz = np.ones((len(mesh.tri), 3), np.float32)
    tid, b1, b2, _ = rasterize(xy, invz, width, height)
    pix = np.nonzero(tid >= 0)[0]
    tri = mesh.tri[tid[pix]]
    w1 = b1[pix][:, None]
    w2 = b2[pix][:, None]
    w0 = 1 - w1 - w2
    P = mesh.pos[tri[:, 0]] * w0 + mesh.pos[tri[:, 1]] * w1 + mesh.pos[tri[:, 2]] * w2
    Nm = geom.normalize(mesh.nrm[tri[:, 0]] * w0 + mesh.nrm[tri[:, 1]] * w1 + mesh.nrm[tri[:, 2]] * w2)
    return pix, P.astype(np.float32), Nm.astype(np.float32)


def _blur(img, passes=2):
    for _ in range(passes):
        img = (np.roll(img, 1, 0) + img + np.roll(img, -1, 0)) / 3
        img = (np.roll(img, 1, 1) + img + np.roll(img, -1, 1)) / 3
    return img


def _dilate(img, covered, steps=6):
    """Spreads covered texels into the uncovered ones beside them, so that
    filtering at a part's edge reads no black."""
    img = img.copy()
    covered = covered.copy()
    for _ in range(steps):
        acc = np.zeros_like(img)
        cnt = np.zeros(covered.shape, np.float32)
        for dy, dx in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            acc += np.roll(np.roll(img * covered[..., None], dy, 0), dx, 1)
            cnt += np.roll(np.roll(covered.astype(np.float32), dy, 0), dx, 1)
        grow = (~covered) & (cnt > 0)
        img[grow] = acc[grow] / cnt[grow][:, None]
        covered = covered | grow
    img[~covered] = 1.0
    return img


_STATE = None  # (renderer, sample points) shared with the forked workers


def _sky_visibility(direction):
    """How open to one sky direction every target's points are: occluders
    count fully when near and fade out by _REACH along the direction, so
    that the occlusion stays round what stands close (a tall lid would lay a
    long lobe of each direction over the ground)."""
    renderer, points = _STATE
    renderer.sun, renderer._shadow = np.asarray(direction, np.float32), None
    basis, lo, hi, scale, zb, size = renderer.shadow_map(_SKY_MAP_SIZE)
    depth = hi[2] - lo[2] + 2.0
    out = []
    for P in points:
        q = P @ basis
        fu = (q[:, 0] - lo[0]) * scale + 1
        fv = (hi[1] - q[:, 1]) * scale + 1
        inside = (fu >= 0) & (fv >= 0) & (fu < size) & (fv < size)
        u = np.clip(fu.astype(np.int64), 0, size - 1)
        v = np.clip(fv.astype(np.int64), 0, size - 1)
        d = (q[:, 2] - lo[2] + 1.0) / depth
        ahead = (zb[v, u] - d) * depth  # how far towards the sky the occluder lies
        occluded = inside & (ahead > 8.0) & (zb[v, u] > 0)
        out.append(1 - occluded * np.clip(1 - ahead / _REACH, 0, 1))
    return out


_SKY_MAP_SIZE = 768
_REACH = 900.0


def bake(s, renderer, jobs=1):
    """The light-map images (name -> (H, W, 4) uint8), from the renderer's
    sun and sky depth maps; the sky's maps are made by forked workers."""
    global _STATE
    targets = []
    for obj_name, mat_name, tex_name, size, uv_set in BAKES:
        obj = s.find(obj_name)
        mesh = next(m for name, m in obj.parts if name == mat_name)
        world = mesh.transformed(s.world_matrix(obj_name))
        width, height = (size, size) if np.isscalar(size) else size
        pix, P, Nm = _texels(world, getattr(mesh, uv_set), width, height)
        # a little off the surface, so that it does not shade itself
        targets.append((tex_name, width, height, pix, P + Nm * 3.0, Nm))
    sun = [renderer.lit(P) for _, _, _, _, P, _ in targets]
    # The sky: depth maps along the ring directions, each weighted by how
    # much the surface faces it.
    dirs = [(math.cos(e) * math.cos(a), math.cos(e) * math.sin(a), math.sin(e)) for e, a in _SKY]
    saved = renderer.sun, renderer._shadow
    _STATE = (renderer, [t[4] for t in targets])
    try:
        if jobs > 1:
            ctx = multiprocessing.get_context("fork")
            with cf.ProcessPoolExecutor(max_workers=jobs, mp_context=ctx) as ex:
                seen = list(ex.map(_sky_visibility, dirs))
        else:
            seen = [_sky_visibility(d) for d in dirs]
    finally:
        renderer.sun, renderer._shadow = saved
        _STATE = None
    sky = [np.zeros(len(t[3]), np.float32) for t in targets]
    weight = [np.zeros(len(t[3]), np.float32) for t in targets]
    for d, vis in zip(dirs, seen):
        for k, (_, _, _, _, _, Nm) in enumerate(targets):
            w = np.clip(Nm @ np.asarray(d, np.float32), 0, 1) + 0.05
            sky[k] += vis[k] * w
            weight[k] += w
    out = {}
    for k, (name, width, height, pix, _, _) in enumerate(targets):
        img = np.ones((height * width, 3), np.float32)
        covered = np.zeros(height * width, bool)
        img[pix, 0] = sun[k]
        img[pix, 1] = sky[k] / np.maximum(weight[k], 1e-6)
        img[pix, 2] = img[pix, 1]
        covered[pix] = True
        img = _dilate(img.reshape(height, width, 3), covered.reshape(height, width))
        # soft edges, as a sun of some size gives them; the sky's
        # occlusion is softer still
        img[..., 0] = _blur(img[..., 0], 2)
        img[..., 1] = _blur(img[..., 1], 6)
        img[..., 2] = img[..., 1]
        img = np.clip(img, 0, 1)
        out[name] = N.rgba(img)
    return out


def encode(images):
    """name -> (DDS bytes, width, height, the image) as the pack takes
    textures."""
    return {name: (dds.dds(img, "ARGB", True), img.shape[1], img.shape[0], img) for name, img in images.items()}
