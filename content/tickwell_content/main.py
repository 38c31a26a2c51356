"""Builds the scene pack and its companions into one folder:

    tickwell.SSS         the scene pack (one ScenePack.Scene message)
    Environment.dds      cube map of the surroundings (reflections)
    Specular.dds         blurred cube map (glossy lighting)
    preview.png          the overview camera's picture, software rendered
    preview-views.png    all six authored viewpoints
    gears-tuning.txt     tuning lines that turn the wheels at meshing speeds
    content-report.txt   sizes and counts of what was written

Everything is computed from code with fixed seeds: the same bytes every
run."""

import argparse
import concurrent.futures as cf
import importlib
import math
import os
import sys
import time

import numpy as np
from PIL import Image

from . import dds, pack, scene as scene_mod, textures as T
from .model import dumps


def _make_texture(job_tuple):
    name, fn, args, fmt, mips, index = job_tuple
    img = fn(*args)
    if index is not None:
        img = img[index]
    data = dds.dds(img, fmt, mips)
    # a smaller copy for the preview renderer
    small = img
    while small.shape[0] > 512:
        small = dds.mip_chain(small)[1]
    return name, data, img.shape[1], img.shape[0], small


def _write(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def make_textures(s, jobs):
    todo = [(j.name, j.fn, j.args, j.fmt, j.mips, j.index) for j in s.textures.values()]
    results = {}
    if jobs > 1:
        with cf.ProcessPoolExecutor(max_workers=jobs) as ex:
            for name, data, w, h, small in ex.map(_make_texture, todo):
                results[name] = (data, w, h, small)
    else:
        for t in todo:
            name, data, w, h, small = _make_texture(t)
            results[name] = (data, w, h, small)
    return results


def _cube(args):
    size, soft, fmt = args
    return dds.dds_cube(T.cube_faces(size, soft), fmt)


def gears_tuning(notes):
    lines = ["; Wheel speeds of the Tickwell scene (degrees per second; negative",
             "; turns counter-clockwise seen from above). Meshing wheels turn at the",
             "; ratio of their teeth; the escape side steps once a second."]
    for name, teeth, t in notes:
        for key in ("AngleSpeed", "StepInterval", "Oscillator"):
            v = t[key]
            lines.append("Gears.%s.%s %s" % (name, key, ("%.4f" % v).rstrip("0").rstrip(".") if v else "0"))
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


def render_previews(s, images, out_dir, size=(1280, 720)):
    from . import preview
    r = preview.Renderer(s, {k: v[3] for k, v in images.items()}, scene_mod.SUN_DIR, clock_pose())
    w, h = size
    eye, target, fov, _ = scene_mod.VIEWPOINTS[0]
    cam = next(c for c in s.cameras if c.name == "Camera01_01")
    # the preview is 16:9; keep the horizontal field of the 4:3 authoring
    fov_y = 2 * math.atan(math.tan(math.radians(fov) / 2) * (4 / 3) / (w / h))
    big = r.render(cam.matrix, fov_y, w * 2, h * 2)
    img = Image.fromarray(big).resize((w, h), Image.LANCZOS)
    img.save(os.path.join(out_dir, "preview.png"), optimize=False)
    tiles = []
    tw, th = 640, 480
    for k, (eye, target, fov, what) in enumerate(scene_mod.VIEWPOINTS, start=1):
        cam = next(c for c in s.cameras if c.name == "Camera01_%02d" % k)
        tile = r.render(cam.matrix, math.radians(fov), tw * 2, th * 2)
        tiles.append(Image.fromarray(tile).resize((tw, th), Image.LANCZOS))
    sheet = Image.new("RGB", (tw * 3, th * 2))
    for k, tile in enumerate(tiles):
        sheet.paste(tile, ((k % 3) * tw, (k // 3) * th))
    sheet.save(os.path.join(out_dir, "preview-views.png"), optimize=False)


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

    with cf.ProcessPoolExecutor(max_workers=1) as cube_ex:
        cubes = [cube_ex.submit(_cube, (512, False, "DXT1")), cube_ex.submit(_cube, (64, True, "ARGB"))]
        s = scene_mod.build()
        t_build = time.time() - t0
        images = make_textures(s, a.jobs)
        t_tex = time.time() - t0 - t_build
        msg, stats = pack.to_message(pb, s, {k: v[:3] for k, v in images.items()})
        data = msg.SerializeToString()
        _write(os.path.join(a.out, "tickwell.SSS"), data)
        _write(os.path.join(a.out, "Environment.dds"), cubes[0].result())
        _write(os.path.join(a.out, "Specular.dds"), cubes[1].result())
    _write(os.path.join(a.out, "gears-tuning.txt"), gears_tuning(scene_mod.GEAR_NOTES).encode())
    t_pack = time.time() - t0
    if not a.no_preview:
        render_previews(s, images, a.out)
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
    print("scene %.1f s, textures %.1f s, pack written at %.1f s, total %.1f s" % (t_build, t_tex, t_pack, t_all))
    print("preview: %s" % os.path.join(os.path.abspath(a.out), "preview.png"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
