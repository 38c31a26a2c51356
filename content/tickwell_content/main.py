"""Builds the scene pack and its companions into one folder:

    tickwell.SSS         the scene pack (one ScenePack.Scene message), with
                         light maps baked from the built scene
    Environment.dds      cube map of the surroundings (reflections)
    Specular.dds         blurred cube map (glossy lighting)
    preview.png          the overview camera's picture, software rendered
    preview-views.png    all six authored viewpoints
    scene-tuning.txt     tuning lines for the wheels' speeds and the viewpoints' fields
    content-report.txt   sizes and counts of what was written

Everything is computed from code with fixed seeds: the same bytes every
run."""

import argparse
import concurrent.futures as cf
import importlib
import math
import multiprocessing
import os
import sys
import time

import numpy as np
from PIL import Image

from . import dds, lightmaps, pack, scene as scene_mod, textures as T
from .model import Scene


def _make_textures(group):
    """One texture function run once; every job of the group takes its
    element of the result (or the whole image)."""
    fn, args, jobs = group
    result = fn(*args)
    out = []
    for name, fmt, mips, index in jobs:
        img = result if index is None else result[index]
        data = dds.dds(img, fmt, mips)
        # a smaller copy for the preview renderer
        small = img
        while small.shape[0] > 512:
            small = dds.mip_chain(small)[1]
        out.append((name, data, img.shape[1], img.shape[0], small))
    return out


def _write(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def texture_groups(s):
    """The texture jobs grouped by the call that makes them, the biggest
    first (so that the longest run starts first)."""
    groups = {}
    for j in s.textures.values():
        if j.fn is None:
            continue  # made from the built scene (the light maps)
        key = (j.fn.__module__, j.fn.__name__, repr(j.args))
        groups.setdefault(key, (j.fn, j.args, []))[2].append((j.name, j.fmt, j.mips, j.index))
    return sorted(groups.values(), key=lambda g: -(g[1][0] if g[1] and isinstance(g[1][0], int) else 0))


def _cube(args):
    size, soft, fmt = args
    return dds.dds_cube(T.cube_faces(size, soft), fmt)


def scene_tuning(notes, viewpoints):
    """Tuning-file lines the scene expects: wheel speeds that match the
    tooth counts, and a field-of-view range around each viewpoint's own."""
    def num(v):
        return ("%.4f" % v).rstrip("0").rstrip(".") if v else "0"
    lines = ["; Wheel speeds of the Tickwell scene in degrees per second (negative turns",
             "; counter-clockwise seen from above). Meshing wheels turn at the ratio of",
             "; their teeth; the escapement side steps once a second."]
    for name, teeth, t in notes:
        for key in ("AngleSpeed", "StepInterval", "Oscillator"):
            lines.append("Gears.%s.%s %s" % (name, key, num(t[key])))
    lines.append("; Field of view of each viewpoint, in degrees; wider fields would let the far")
    lines.append("; plane (10,000) cut the terrace at the top of the picture.")
    for k, (eye, target, fov, what) in enumerate(viewpoints, start=1):
        lines.append("Camera.Camera01_%02d.FovMin %s" % (k, num(fov - 4)))
        lines.append("Camera.Camera01_%02d.FovMax %s" % (k, num(fov + 1)))
    return "\n".join(lines) + "\n"


def clock_pose(h=10, m=8, sec=37, day=14, weekday=3, moon_age=10):
    """The rotations the engine gives the hands for a time, so that the
    preview shows a set clock instead of the rest pose."""
    from . import geom
    hour = (h + m / 60.0) * 0.52333337 + 0.04
    minute = (m + sec / 60.0) * 0.10466667 + 0.03
    second = sec * 0.10466667
    date = day * 0.20258065
    wd = weekday * 0.8971429
    moon = moon_age * 0.10466667
    return {"Arrow_hour01": geom.mat_rot_z(-hour), "Arrow_hour01shadow": geom.mat_rot_z(-hour),
            "Arrow_min01": geom.mat_rot_z(-minute), "Arrow_min01shadow": geom.mat_rot_z(-minute),
            "Arrow_sec01": geom.mat_rot_z(-second), "Arrow_sec_shadow01": geom.mat_rot_z(-second),
            "Arrow_data01": geom.mat_rot_z(-date), "Arrow_day01": geom.mat_rot_z(-wd),
            "W_moondisk01": geom.mat_rot_z(moon)}


_RENDERER = None  # shared with the forked workers


def _render_part(task):
    cam, fov, width, height, window = task
    return _RENDERER.render(cam, fov, width, height, window=window)


def make_renderer(s, images):
    """The software renderer of the built scene with the clock set, its sun
    shadow map made."""
    from . import preview
    renderer = preview.Renderer(s, {k: v[3] for k, v in images.items()}, scene_mod.SUN_DIR, clock_pose())
    renderer.shadow_map()
    return renderer


def render_previews(renderer, out_dir, jobs, size=(1280, 960), ss=1.4):
    """preview.png from the first viewpoint and preview-views.png with all
    six viewpoints, at the engine's 4:3; rendered supersampled in strips by
    forked workers that share the renderer."""
    global _RENDERER
    _RENDERER = renderer
    s = renderer.scene
    cams = {c.name: c.matrix for c in s.cameras}
    w, h = size
    W, H = int(w * ss), int(h * ss)
    fov_y = math.radians(scene_mod.VIEWPOINTS[0][2])
    strips = 6
    tasks = []
    for k in range(strips):
        y0 = H * k // strips
        y1 = H * (k + 1) // strips
        tasks.append((cams["Camera01_01"], fov_y, W, H, (0, y0, W, y1 - y0)))
    tw, th = 640, 480
    TW, TH = tw, th
    for k, (eye, target, fov, what) in enumerate(scene_mod.VIEWPOINTS, start=1):
        tasks.append((cams["Camera01_%02d" % k], math.radians(fov), TW, TH, (0, 0, TW, TH)))
    ctx = multiprocessing.get_context("fork")
    with cf.ProcessPoolExecutor(max_workers=max(1, jobs), mp_context=ctx) as ex:
        parts = list(ex.map(_render_part, tasks))
    big = np.concatenate(parts[:strips], axis=0)
    Image.fromarray(big).resize((w, h), Image.LANCZOS).save(os.path.join(out_dir, "preview.png"))
    sheet = Image.new("RGB", (tw * 3, th * 2))
    for k, tile in enumerate(parts[strips:]):
        sheet.paste(Image.fromarray(tile).resize((tw, th), Image.LANCZOS), ((k % 3) * tw, (k // 3) * th))
    sheet.save(os.path.join(out_dir, "preview-views.png"))


def main(argv=None):
    ap = argparse.ArgumentParser(description="Builds the Tickwell scene pack")
    ap.add_argument("--out", required=True, help="output folder")
    ap.add_argument("--proto-dir", required=True, help="folder of the generated Scene_pb2.py")
    ap.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    ap.add_argument("--no-preview", action="store_true")
    a = ap.parse_args(argv)
    t0 = time.time()
    sys.path.insert(0, a.proto_dir)
    pb = importlib.import_module("Scene_pb2")
    os.makedirs(a.out, exist_ok=True)

    ctx = multiprocessing.get_context("fork")
    with cf.ProcessPoolExecutor(max_workers=max(1, a.jobs), mp_context=ctx) as ex:
        s = Scene()
        scene_mod.build_materials(s)
        tex_futures = [ex.submit(_make_textures, g) for g in texture_groups(s)]
        cubes = [ex.submit(_cube, (512, False, "DXT1")), ex.submit(_cube, (64, True, "ARGB"))]
        scene_mod.build_objects(s)
        t_build = time.time() - t0
        images = {}
        for f in tex_futures:
            for name, data, w, h, small in f.result():
                images[name] = (data, w, h, small)
        t_tex = time.time() - t0
        _write(os.path.join(a.out, "Environment.dds"), cubes[0].result())
        _write(os.path.join(a.out, "Specular.dds"), cubes[1].result())
    # The light maps' own workers are forked when no other pool runs.
    renderer = make_renderer(s, images)
    images.update(lightmaps.encode(lightmaps.bake(s, renderer, a.jobs)))
    t_light = time.time() - t0
    msg, stats = pack.to_message(pb, s, {k: v[:3] for k, v in images.items()})
    data = msg.SerializeToString()
    _write(os.path.join(a.out, "tickwell.SSS"), data)
    _write(os.path.join(a.out, "scene-tuning.txt"),
           scene_tuning(scene_mod.GEAR_NOTES, scene_mod.VIEWPOINTS).encode())
    t_pack = time.time() - t0
    if not a.no_preview:
        render_previews(renderer, a.out, a.jobs)
    t_all = time.time() - t0
    report = [
        "scene pack: %d bytes" % len(data),
        "images: %d (%d bytes)" % (len(msg.textureImage), sum(len(i.data) for i in msg.textureImage)),
        "materials: %d, texture maps: %d" % (len(msg.material), sum(len(m.textureMap) for m in msg.material)),
        "geometry objects: %d, meshes: %d, vertices: %d, triangles: %d, largest mesh: %d vertices" % (
            len(msg.geomObject), stats["meshes"], stats["vertices"], stats["triangles"], stats["max_vertices"]),
        "lights: %d, cameras: %d" % (len(msg.light), len(msg.camera)),
    ]
    _write(os.path.join(a.out, "content-report.txt"), ("\n".join(report) + "\n").encode())
    for line in report:
        print(line)
    print("scene built at %.1f s, textures done at %.1f s, light maps at %.1f s, pack written at %.1f s, "
          "total %.1f s" % (t_build, t_tex, t_light, t_pack, t_all))
    print("preview: %s" % os.path.join(os.path.abspath(a.out), "preview.png"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
