"""The dials, the hands with their shadows, the calendar pointers and the
moon disk."""

import math

import numpy as np

from . import geom, parts
from .layout import *  # noqa: F401,F403 (the layout constants)
from .model import dumps


HANDS = {
    # kind: (length, tail, width, ring position, ring radius, ring width, z of its underside, thickness,
    #        counterweight radius)
    "hour": (0.52 * DIAL_R, 0.12 * DIAL_R, 16.0, 0.36 * DIAL_R, 34.0, 9.0, Z_DIAL + 26, 9.0, None),
    "min": (0.93 * DIAL_R, 0.14 * DIAL_R, 13.0, 0.70 * DIAL_R, 26.0, 7.0, Z_DIAL + 44, 8.0, None),
    "sec": (0.92 * SEC_R, 0.30 * SEC_R, 5.0, 0.0, 0.0, 0.0, Z_SEC + 16, 4.0, 16.0),
}


def _hand(kind):
    length, tail, width, ring_at, ring_r, ring_w, z0, thick, cw = HANDS[kind]
    return parts.hand_mesh(length, tail, width, ring_at, ring_r, ring_w, 0.0, thick, counterweight=cw,
                           boss_r=width * (1.8 if kind != "sec" else 2.2))


def shadow_shapes():
    """Outlines of the three hands in [0,1]^2 of their atlas columns: the
    hand spans v from 0.02 (tip) to 0.98 (tail) and u across the middle."""
    shapes = []
    for kind in ("hour", "min", "sec"):
        mesh, outlines = _hand(kind)
        length, tail = HANDS[kind][0], HANDS[kind][1]
        span = length + tail
        half_w = span * 0.25
        poly_all = []
        for o in outlines:
            fill = 255
            if isinstance(o, tuple):
                fill, o = 0, o[1]
            u = 0.5 + o[:, 0] / (2 * half_w)
            v = 0.02 + (length - o[:, 1]) / span * 0.96
            poly_all.append((fill, [(float(a), float(b)) for a, b in zip(u, v)]))
        shapes.append(poly_all)
    return shapes


def _shadow_quad(kind, column):
    """The flat quad that carries a hand's soft shadow, in the shadow's own
    frame (pivot at the origin, pointing along +y)."""
    length, tail = HANDS[kind][0], HANDS[kind][1]
    span = length + tail
    half_w = span * 0.25
    # texture v = 0.02 at the tip (y = length) and 0.98 at the tail
    y_top = length + 0.02 / 0.96 * span
    y_bot = length - 0.98 / 0.96 * span
    x0, x1 = -half_w, half_w
    pos = np.array([(x0, y_bot, 0), (x1, y_bot, 0), (x1, y_top, 0), (x0, y_top, 0)], np.float64)
    u0, u1 = column / 3.0, (column + 1) / 3.0
    uv = np.array([(u0, 1.0), (u1, 1.0), (u1, 0.0), (u0, 0.0)])
    return geom.Mesh(pos, np.tile([0, 0, 1.0], (4, 1)), uv, np.array([(0, 1, 2), (0, 2, 3)]))


def _shadow_offset(height):
    """How far a shadow falls from what casts it, height units above the
    surface, along the light."""
    return np.array([SUN_DIR[0], SUN_DIR[1]]) / -SUN_DIR[2] * height


def build_dials(s, add):
    # main dial with the moon aperture cut out
    w0x, w0y = MOON_W0
    big = [(w0x + MOON_RW * math.cos(t), w0y + MOON_RW * math.sin(t)) for t in np.linspace(0, math.pi, 33)]
    hump_l = [(w0x - MOON_RW / 2 + MOON_RW / 2 * math.cos(t), w0y + MOON_RW / 2 * math.sin(t))
              for t in np.linspace(math.pi, 0, 17)[1:]]
    hump_r = [(w0x + MOON_RW / 2 + MOON_RW / 2 * math.cos(t), w0y + MOON_RW / 2 * math.sin(t))
              for t in np.linspace(math.pi, 0, 17)[1:-1]]
    aperture = np.array(big + hump_l + hump_r)
    dial_outline = geom.circle(DIAL_R, 192)
    dial = geom.extrude([dial_outline, aperture], Z_DIAL - 14, Z_DIAL, bevel=3, bottom=False,
                        uv_top=geom.planar_uv(1 / (2 * DIAL_R)))
    numerals = parts.numerals_ring(0.82 * DIAL_R, 0.105 * DIAL_R, 0.016 * DIAL_R, Z_DIAL, 6.0)
    feet = geom.merge([geom.cylinder(22, Z_PLATE, Z_DIAL - 14, 16).translated(DIAL_R * 0.8 * math.cos(a),
                                                                             DIAL_R * 0.8 * math.sin(a), 0)
                       for a in (0.6, 2.5, 4.4)])
    add("Dial01", [("Silver_dial", dial), ("Bronze_numerals", numerals), ("Mechanism_steel", feet)],
        pos=(DIAL_C[0], DIAL_C[1], 0.0),
        metadata=dumps({"role": "main dial: hours, minutes, date, weekday, moon aperture"}))
    # the moon disk under the aperture; it turns about its own centre
    md = geom.disc(MOON_DISK_R, 0.0, 96, uv_r=MOON_DISK_R)
    md.uv = 0.5 + 0.5 * md.pos[:, :2] / MOON_DISK_R * np.array([1, -1])
    edge = geom.lathe([(MOON_DISK_R, -8.0), (MOON_DISK_R, 0.0)], 96)
    add("W_moondisk01", [("Silver_moondisk", geom.merge([md, edge]))],
        pos=(DIAL_C[0] + MOON_W0[0], DIAL_C[1] + MOON_W0[1] - MOON_E, Z_DIAL - 20),
        metadata=dumps({"role": "moon-phase disk with two moons", "turns": "+age x 6.28/60 rad"}))
    # small seconds dial on its own pillars
    sd = geom.extrude([geom.circle(SEC_R, 128)], Z_SEC - 12, Z_SEC, bevel=2.5, bottom=False,
                      uv_top=geom.planar_uv(1 / (2 * SEC_R)))
    ring = geom.lathe([(SEC_R - 2, Z_SEC - 12), (SEC_R + 14, Z_SEC - 12), (SEC_R + 14, Z_SEC + 4),
                       (SEC_R + 6, Z_SEC + 8), (SEC_R - 2, Z_SEC + 2)], 128)
    pillars = geom.merge([geom.cylinder(16, Z_PLATE, Z_SEC - 12, 12).translated(SEC_R * 0.7 * math.cos(a),
                                                                                SEC_R * 0.7 * math.sin(a), 0)
                          for a in (0.3, 2.4, 4.5)])
    add("Dial_sec01", [("W_face_sec 01_W_face01__01", sd), ("Bronze_numerals", ring),
                       ("Mechanism_steel", pillars)], pos=(SEC_C[0], SEC_C[1], 0.0))


def build_hands(s, add):
    dial_w = np.array([DIAL_C[0], DIAL_C[1]])
    # the engine adds 0.04 rad to the hour and 0.03 rad to the minute angle:
    # the rest pose takes them back, so the hands show the exact time
    for kind, name, shadow, extra in (("hour", "Arrow_hour01", "Arrow_hour01shadow", 0.04),
                                      ("min", "Arrow_min01", "Arrow_min01shadow", 0.03)):
        mesh, _ = _hand(kind)
        z0 = HANDS[kind][6]
        add(name, [("Hand_blued", mesh)], pos=(dial_w[0], dial_w[1], z0),
            metadata=dumps({"role": kind + " hand", "turns": "about its own z"}))
        s.find(name).matrix = geom.mat_rot_z(extra) @ s.find(name).matrix
        off = _shadow_offset(z0 - Z_DIAL)
        col = 0 if kind == "hour" else 1
        add(shadow, [("Shadow_hands", _shadow_quad(kind, col))], pos=(dial_w[0] + off[0], dial_w[1] + off[1],
                                                                       Z_DIAL + 1.5 + col * 0.5),
            metadata=dumps({"role": kind + " hand shadow", "blend": "multiply"}))
        s.find(shadow).matrix = geom.mat_rot_z(extra) @ s.find(shadow).matrix
    mesh, _ = _hand("sec")
    z0 = HANDS["sec"][6]
    add("Arrow_sec01", [("Hand_blued", mesh)], pos=(SEC_C[0], SEC_C[1], z0),
        metadata=dumps({"role": "seconds hand"}))
    off = _shadow_offset(z0 - Z_SEC)
    add("Arrow_sec_shadow01", [("Shadow_hands", _shadow_quad("sec", 2))],
        pos=(SEC_C[0] + off[0], SEC_C[1] + off[1], Z_SEC + 1.5), metadata=dumps({"role": "seconds hand shadow"}))
    # date and weekday pointers on their sub-dials
    for (sx, sy, sr), name, role in ((SUB_DATE, "Arrow_data01", "date pointer (day of the month)"),
                                     (SUB_DAY, "Arrow_day01", "weekday pointer")):
        m, _ = parts.pointer_mesh(sr * 0.92, 5.0, 0.0, 4.0)
        add(name, [("Hand_blued", m)], pos=(DIAL_C[0] + sx, DIAL_C[1] + sy, Z_DIAL + 8),
            metadata=dumps({"role": role}))
    # centre caps
    cap = geom.lathe([(0.0, 0.0), (14.0, 0.0), (14.0, 8.0), (9.0, 14.0), (0.0, 16.0)], 24)
    caps = geom.merge([cap.translated(DIAL_C[0], DIAL_C[1], HANDS["min"][6] + 8),
                       cap.translated(SEC_C[0], SEC_C[1], HANDS["sec"][6] + 4)])
    add("HandCaps01", [("Hand_gold", caps)])
