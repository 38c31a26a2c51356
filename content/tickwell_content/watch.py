"""The watch: case, bezel, crown and bow, plate, the parts of the other
modules, the pierced flange, the crystal and the open hunter lid."""

import math

import numpy as np

from . import geom, hands, movement
from .layout import *  # noqa: F401,F403 (the layout constants)
from .model import Object, dumps


def build_watch_all(s):
    W = "Watch01"
    s.add(Object(W, None, geom.mat_translate(*WATCH_POS),
                 metadata=dumps({"role": "the timepiece; every part hangs under it"})))

    def add(name, parts_, pos=(0.0, 0.0, 0.0), metadata=None, parent=W):
        return s.add(Object(name, parent, geom.mat_translate(*pos), parts_, metadata))

    prof = [(CASE_IN + 15, Z_PLATE - 40), (1185, 0.0), (1250, 40.0), (1290, 130.0), (CASE_R, 220.0),
            (1292, 320.0), (1265, 385.0), (1272, 400.0), (1262, 432.0), (1236, 450.0), (1185, 452.0),
            (1150, 440.0), (1150, 420.0), (CASE_IN, 410.0), (CASE_IN, Z_PLATE - 2)]
    case = geom.lathe(prof, 192, u_scale=8.0, v_scale=1 / 1200.0, crease=50)
    add("Case01", [("Bronze_case", case)], metadata=dumps({"role": "case band, bezel seat and inner wall"}))
    bezel = geom.lathe([(1152, 440.0), (1175, 452.0), (1236, 451.0), (1262, 433.0)], 192, u_scale=8.0,
                       v_scale=0.01, smooth_profile=True)
    add("Bezel01", [("Bronze_bezel", bezel.translated(0, 0, 1.5))])
    pend = geom.lathe([(0.0, 0.0), (70.0, 0.0), (70.0, 110.0), (85.0, 125.0), (85.0, 145.0), (0.0, 145.0)], 32)
    crown = geom.lathe([(0.0, 145.0), (112.0, 150.0), (118.0, 175.0), (118.0, 250.0), (110.0, 275.0),
                        (60.0, 290.0), (0.0, 292.0)], 64, u_scale=1.0, v_scale=0.004)
    a = np.arctan2(crown.pos[:, 1], crown.pos[:, 0])
    flute = 1 + 0.035 * np.cos(a * 36) * ((crown.pos[:, 2] > 160) & (crown.pos[:, 2] < 265))
    crown.pos[:, :2] *= flute[:, None]
    crown_all = geom.merge([pend, crown]).transformed(geom.mat_rot_y(math.pi / 2) @
                                                      geom.mat_translate(CASE_R - 15, 0, 215))
    add("Crown01", [("Bronze_case", crown_all)])
    bow = geom.lathe([(180 + 24 * math.cos(t), 24 * math.sin(t)) for t in np.linspace(-math.pi, math.pi, 13)],
                     64, a0=-math.radians(145), a1=math.radians(145), smooth_profile=True)
    bow = bow.transformed(geom.mat_rot_z(math.pi))
    add("Bow01", [("Bronze_case", bow.translated(CASE_R + 240 + 180 - 180, 0, 215))])
    plate = geom.extrude([geom.circle(CASE_IN - 2, 160)], 60, Z_PLATE, bevel=6, bottom=False,
                         uv_top=geom.planar_uv(1 / (2 * CASE_IN)))
    # second texture set: the light map, planar over the plate like the top
    plate.uv2 = geom.planar_uv(1 / (2 * CASE_IN))(plate.pos)
    add("Plate01", [("Mechanism_plate", plate)])
    hands.build_dials(s, add)
    hands.build_hands(s, add)
    movement.TRAIN.update(movement.build_train(s, add))
    movement.build_bridges(s, add)
    movement.build_balance(s, add)
    movement.build_details(s, add)
    # The passes draw their lists in order of origin height: the pierced
    # flange and the crystal blend with what lies under them, so their
    # origins stand at their own height, above every part under them.
    z_flange = 312.0
    fl = geom.lathe([(CASE_IN - 1, z_flange), (1050.0, z_flange)], 192, u_scale=24.0, v_scale=1 / 115.0)
    add("Casko_01", [("Bronze_filigree", fl.translated(0, 0, -z_flange))], pos=(0.0, 0.0, z_flange),
        metadata=dumps({"role": "pierced flange; drawn alpha-tested"}))
    rs = np.linspace(0, 1, 24)
    z_crystal = 520.0
    dome = geom.lathe([(1151 * r, 420 + 100 * (1 - r * r)) for r in rs[::-1]], 128, smooth_profile=True)
    dome.uv = 0.5 + 0.5 * dome.pos[:, :2] / 1151 * np.array([1, -1])
    add("Glass01", [("Glass_crystal", dome.translated(0, 0, -z_crystal))], pos=(0.0, 0.0, z_crystal),
        metadata=dumps({"role": "crystal over the whole movement"}))
    build_lid(s, add)


def build_lid(s, add):
    # the lid's own frame: hinge axis along x through the origin; closed, the
    # lid would lie over the case with its centre at y = -hinge
    hinge_y, hinge_z = CASE_R - 10, 452.0
    rs = np.linspace(0, 1, 20)
    outer = [(CASE_R * r, 40 + 70 * (1 - r * r)) for r in rs[::-1]]
    outer_m = geom.lathe(outer, 160, smooth_profile=True)
    outer_m.uv = 0.5 + 0.5 * outer_m.pos[:, :2] / CASE_R * np.array([1, -1])
    # From the middle out and down: the inside lies to the right of the
    # profile, so the engraved face looks away from the dome, towards the
    # case when the lid is shut and towards the viewer when it stands open.
    inner = [(CASE_R * 0.97 * r, 10 + 60 * (1 - r * r)) for r in rs]
    inner_m = geom.lathe(inner, 160, smooth_profile=True)
    inner_m.uv = 0.5 + 0.5 * inner_m.pos[:, :2] / (CASE_R * 0.97) * np.array([1, 1])
    rim = geom.lathe([(CASE_R * 0.97, 10.0), (CASE_R, 0.0), (CASE_R + 8, 20.0), (CASE_R, 40.0)], 160,
                     u_scale=8, v_scale=0.01)
    knuckle = geom.cylinder(34, -220, 220, 24, bevel=6).transformed(geom.mat_rot_y(math.pi / 2))
    # pose: the centre of the lid sits at y = -hinge_y, then the lid swings up
    # about the hinge by 105 degrees
    place = geom.mat_translate(0, -hinge_y, 0)
    lid_outer = outer_m.transformed(place)
    lid_inner = inner_m.transformed(place)
    lid_rim = rim.transformed(place)
    swing = geom.mat_rot_x(-math.radians(105))
    to_case = geom.mat_translate(0, hinge_y, hinge_z)
    s.add(Object("Lid01", "Watch01", swing @ to_case,
                 [("Lid_outer", lid_outer), ("Lid_inner", lid_inner), ("Bronze_case", lid_rim),
                  ("Bronze_case", knuckle)],
                 metadata=dumps({"role": "hunter lid, open"})))
    hinge = geom.merge([geom.cylinder(30, -300, -225, 20, bevel=5), geom.cylinder(30, 225, 300, 20, bevel=5)])
    hinge = hinge.transformed(geom.mat_rot_y(math.pi / 2))
    add("Hinge01", [("Bronze_case", hinge)], pos=(0, hinge_y, hinge_z))
