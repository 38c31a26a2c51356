"""Cameras (the render camera, the overview, the six viewpoints of the
camera director with their targets, the caustic projector) and the sun."""

import math

import numpy as np

from . import geom
from .layout import *  # noqa: F401,F403 (the layout constants)
from .model import Camera, Light, Object, dumps


def perspective(fov_y, aspect, zn, zf):
    """D3DXMatrixPerspectiveFovLH."""
    ys = 1 / math.tan(fov_y / 2)
    xs = ys / aspect
    return np.array([[xs, 0, 0, 0], [0, ys, 0, 0], [0, 0, zf / (zf - zn), 1], [0, 0, -zn * zf / (zf - zn), 0]])


def orthographic(w, h, zn, zf):
    """D3DXMatrixOrthoLH."""
    return np.array([[2 / w, 0, 0, 0], [0, 2 / h, 0, 0], [0, 0, 1 / (zf - zn), 0], [0, 0, zn / (zn - zf), 1]])


def _view(target, pitch_deg, heading_deg, distance, fov, what):
    """A viewpoint looking at target from the given distance, pitched down
    by pitch degrees, from the heading (degrees, 90 = from the front, -y)."""
    p, h = math.radians(pitch_deg), math.radians(heading_deg)
    horiz = distance * math.cos(p)
    eye = (target[0] + horiz * math.cos(h - math.pi), target[1] + horiz * math.sin(h - math.pi),
           target[2] + distance * math.sin(p))
    return (eye, tuple(target), fov, what)


# Each view looks down steeply enough that the top of its picture meets the
# terrace within the far plane (10,000), with room for a wider field.
VIEWPOINTS = [
    _view((850.0, -100.0, 100.0), 58.0, 90.0, 7000.0, 34.0, "the whole terrace: well, watch, lid"),
    _view(watch_point((DIAL_C[0], DIAL_C[1], Z_DIAL)), 42.0, 75.0, 3900.0, 28.0, "the dial"),
    _view(watch_point((560.0, -560.0, 330.0)), 48.0, 55.0, 2800.0, 26.0, "balance and escapement"),
    _view(watch_point((520.0, 80.0, 260.0)), 45.0, 200.0, 3600.0, 30.0, "barrel and gear train"),
    _view((WELL_C[0], WELL_C[1] + 50, -150.0), 46.0, 100.0, 4400.0, 30.0, "the well, coins and chain"),
    _view(watch_point((0.0, 1400.0, 1580.0)), 42.0, 90.0, 3500.0, 30.0, "the open lid"),
]


def far_plane_reach(eye, target, fov_deg, aspect=4.0 / 3.0, ground=Z_TERRACE):
    """Distance at which the top corners of a view meet the ground (inf
    when they miss it)."""
    eye = np.asarray(eye, np.float64)
    m = geom.mat_look(eye, target)
    t = math.tan(math.radians(fov_deg) / 2)
    worst = 0.0
    for sx in (-1, 1):
        d = np.array([sx * t * aspect, t, -1.0]) @ m[:3, :3]
        if d[2] >= 0:
            return float("inf")
        s = (ground - eye[2]) / d[2]
        worst = max(worst, s * np.linalg.norm(d))
    return worst


def build_cameras(s):
    aspect = 4.0 / 3.0
    zn, zf = 500.0, 10000.0
    for eye, target, fov, what in VIEWPOINTS:
        assert far_plane_reach(eye, target, fov + 1) < zf, what
    eye, target, fov, _ = VIEWPOINTS[0]
    # the render camera of the camera director comes first: it is the scene's
    # first current camera, the anchor of the water grid
    s.cameras.append(Camera("MainCamera01", geom.mat_look(eye, target), perspective(math.radians(fov), aspect, zn, zf),
                            metadata=dumps({"role": "render camera of the camera director"})))
    s.cameras.append(Camera("Camera01", geom.mat_look(eye, target), perspective(math.radians(fov), aspect, zn, zf),
                            metadata=dumps({"role": "authored overview (F1)"})))
    for k, (eye, target, fov, what) in enumerate(VIEWPOINTS, start=1):
        name = "Camera01_%02d" % k
        s.cameras.append(Camera(name, geom.mat_look(eye, target), perspective(math.radians(fov), aspect, zn, zf),
                                metadata=dumps({"role": "viewpoint: " + what, "fovDegrees": fov})))
        s.add(Object("Camera_dummy01_%02d" % k, None, geom.mat_translate(*target),
                     metadata=dumps({"role": "look-at target of " + name})))
    # The caustic projector looks straight down. What receives caustics
    # reads the caustic target at its own position seen from this camera,
    # scaled by the projection size (Caustic.ProjectionWidth 0.00034 and
    # ProjectionHeight 0.00085: +-2941 by +-1176 units); the only receivers
    # that show are those seen through the water, in the well, so the
    # camera stands over the well's centre and the whole well lies inside
    # that window. (The water's own position (100, -300) only shifts which
    # part of the water lights a point.)
    proj_w, proj_h = 1 / 0.00034, 1 / 0.00085
    s.cameras.append(Camera("Camera_projection01", geom.mat_translate(WELL_C[0], WELL_C[1], 3000.0),
                            orthographic(2 * proj_w, 2 * proj_h, 100.0, 5000.0),
                            metadata=dumps({"role": "caustic projection, looking straight down"})))


def build_light(s):
    m = geom.mat_look(SUN_FROM, (0.0, 0.0, 0.0))
    shadows = ["Arrow_hour01shadow", "Arrow_min01shadow", "Arrow_sec_shadow01"]
    s.lights.append(Light("Light_sun01", m, "DIRECTIONAL", diffuse=(1.0, 0.96, 0.88, 1.0),
                          specular=(1.0, 0.97, 0.9, 1.0), ambient=(0.0, 0.0, 0.0, 1.0), excluded=shadows))
    s.ambient = (0.30, 0.33, 0.36, 1.0)
    s.ambient_excluded = list(shadows)
