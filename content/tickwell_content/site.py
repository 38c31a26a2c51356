"""The terrace, the well with its water, and what lies about: coins,
chain, leaf, weed, grass, a shell, a snail, the winding key, and the two
metre marks."""

import math

import numpy as np

from . import geom, lightmaps, parts
from .layout import *  # noqa: F401,F403 (the layout constants)
from .model import Object, dumps


def build_surroundings(s):
    # terrace slab with the well opening
    slab = geom.rounded_rect(22000.0, 20000.0, 1500.0, 10, 0.0, 2500.0)
    hole = geom.circle(WELL_R, 128, *WELL_C)
    top = geom.extrude([slab, hole], -500.0, Z_TERRACE, bevel=25.0, bottom=False,
                       uv_top=lambda p: p / 4500.0 * np.array([1, -1]), walls=[True, False])
    # second texture set: the moss blend, on a larger scale
    top.uv2 = top.pos[:, :2] / 4200.0 * np.array([1, -1]) + 0.37
    # third: the light map, once over the ground round the watch and well
    top.uv3 = lightmaps.terrace_uv(top.pos)
    s.add(Object("Terrace01", None, np.eye(4), [("Stone_terrace", top)],
                 metadata=dumps({"role": "stone terrace"})))
    # well shaft and floor
    wall = geom.lathe([(WELL_R, Z_TERRACE), (WELL_R, Z_WELL_FLOOR)], 128, u_scale=6.0,
                      v_scale=1 / 700.0).translated(*WELL_C, 0)
    # Drawn downwards, the profile has the shaft's inside on its right: the
    # wall faces the middle of the well, where it is seen from.
    floor = geom.disc(WELL_R, Z_WELL_FLOOR, 96, uv_r=WELL_R / 1.2).translated(*WELL_C, 0)
    # a gentle relief of the floor
    fx = floor.pos[:, 0] - WELL_C[0]
    fy = floor.pos[:, 1] - WELL_C[1]
    floor.pos[:, 2] += 15 * np.sin(fx / 230.0) * np.cos(fy / 310.0)
    # The passes draw their lists in order of origin height, so an object's
    # origin says when it is drawn: what lies in the well stands at the
    # floor, and the blended leaf, weed and grass come after what is
    # behind them.
    s.add(Object("Well01", None, geom.mat_translate(0.0, 0.0, Z_WELL_FLOOR),
                 [("Stone_well", wall.translated(0, 0, -Z_WELL_FLOOR)),
                  ("Stone_floor", floor.translated(0, 0, -Z_WELL_FLOOR))],
                 metadata=dumps({"role": "well shaft and floor, under the water"})))
    # From the outer foot over the top to the inner foot, so that the rim's
    # outside lies to the right of the profile.
    rim_profile = [(WELL_R + 175, Z_TERRACE), (WELL_R + 160, Z_TERRACE + 60), (WELL_R + 90, Z_TERRACE + 95),
                   (WELL_R + 10, Z_TERRACE + 85), (WELL_R - 20, Z_TERRACE + 40), (WELL_R - 20, Z_TERRACE - 30)]
    rim = geom.lathe(rim_profile, 160, u_scale=10.0, v_scale=1 / 300.0, smooth_profile=True).translated(*WELL_C, 0)
    # second texture set: the light map, the angle by the profile's length
    profile_length = sum(math.dist(a, b) for a, b in zip(rim_profile, rim_profile[1:]))
    rim.uv2 = np.stack([rim.uv[:, 0] / 10.0, rim.uv[:, 1] * 300.0 / profile_length], axis=1)
    s.add(Object("WellRim01", None, np.eye(4), [("Bronze_rim", rim)]))
    water = geom.disc(WELL_R, 0.0, 96, uv_r=WELL_R)
    s.add(Object("Water01", None, geom.mat_translate(WELL_C[0], WELL_C[1], Z_WATER), [("Water 01", water)],
                 metadata=dumps({"role": "water surface of the well; the engine draws its own grid here"})))

    # under the water: coins, a chain, a leaf, weed
    rng = np.random.default_rng(7)
    coins = []
    coins_s = []
    for k in range(14):
        r = rng.uniform(120, WELL_R - 200)
        a = rng.uniform(0, 2 * math.pi)
        size = rng.uniform(75, 105)
        c = parts.coin(size, 14.0)
        tilt = geom.mat_rot_x(rng.uniform(-0.12, 0.12)) @ geom.mat_rot_z(rng.uniform(0, 6.28))
        c = c.transformed(tilt @ geom.mat_translate(WELL_C[0] + r * math.cos(a), WELL_C[1] + r * math.sin(a),
                                                    Z_WELL_FLOOR + 22))
        (coins if k % 3 else coins_s).append(c)
    on_floor = geom.mat_translate(0.0, 0.0, Z_WELL_FLOOR)
    s.add(Object("Coin01", None, on_floor, [("Coin_gold", geom.merge(coins).translated(0, 0, -Z_WELL_FLOOR)),
                                            ("Coin_silver", geom.merge(coins_s).translated(0, 0, -Z_WELL_FLOOR))],
                 metadata=dumps({"role": "coins on the floor of the well"})))
    # the chain: from the bow of the watch across the terrace, over the rim
    # and down to the floor of the well
    W = np.array(WATCH_POS)
    bow_w = W + np.array([CASE_R + 240 + 180, 0, 215])

    def at_well(angle_deg, r, z):
        a = math.radians(angle_deg)
        return (WELL_C[0] + r * math.cos(a), WELL_C[1] + r * math.sin(a), z)
    above = np.array([bow_w, bow_w + (180, -260, -120), W + (1900, -800, 20), W + (1250, -1850, 15),
                      W + (-100, -2150, 15), W + (-1100, -1800, 15),
                      at_well(-40, WELL_R + 420, 140), at_well(-45, WELL_R + 90, 215),
                      at_well(-48, WELL_R - 20, 210), at_well(-50, WELL_R - 70, 60), at_well(-51, WELL_R - 80, 15)])
    above = _smooth_path(above, 6)
    s.add(Object("Chain02", None, np.eye(4), [("Chain_gold", parts.chain(above, 60.0, 7.0))],
                 metadata=dumps({"role": "watch chain above the water"})))
    below = np.array([at_well(-51, WELL_R - 80, 10), at_well(-53, WELL_R - 100, -150),
                      at_well(-57, WELL_R - 160, Z_WELL_FLOOR + 12), at_well(-75, WELL_R - 300, Z_WELL_FLOOR + 10),
                      at_well(-100, WELL_R - 380, Z_WELL_FLOOR + 12), at_well(-125, WELL_R - 330, Z_WELL_FLOOR + 10),
                      at_well(-150, WELL_R - 520, Z_WELL_FLOOR + 12)])
    below = _smooth_path(below, 5)
    s.add(Object("Chain01", None, on_floor,
                 [("Chain_gold", parts.chain(below, 60.0, 7.0).translated(0, 0, -Z_WELL_FLOOR))],
                 metadata=dumps({"role": "watch chain on the floor of the well"})))
    leaf = parts.leaf_mesh(420.0, 260.0, 0.0).transformed(geom.mat_rot_z(0.7) @ geom.mat_translate(
        WELL_C[0] + 380, WELL_C[1] + 420, Z_WELL_FLOOR + 10))
    z_leaf = Z_WELL_FLOOR + 10
    s.add(Object("Leaf01", None, geom.mat_translate(0.0, 0.0, z_leaf), [("Plant_leaf", leaf.translated(0, 0, -z_leaf))]))
    weeds = geom.merge([parts.crossed_quads(240, 210, 4, 40 + k, WELL_C[0] + x, WELL_C[1] + y, Z_WELL_FLOOR,
                                            lean=0.1)
                        for k, (x, y) in enumerate([(-600, 250), (-450, 430), (520, -420), (250, 650),
                                                    (-150, -700)])])
    z_weed = Z_WELL_FLOOR + 105  # half the weed's height: after the leaf under it
    s.add(Object("Grass02", None, geom.mat_translate(0.0, 0.0, z_weed), [("Plant_weed", weeds.translated(0, 0, -z_weed))]))
    # above the water: grass round the rim, a shell and a snail on the terrace
    tufts = []
    for k, ang in enumerate(np.linspace(0.3, 5.9, 14)):
        if 4.9 < ang < 5.8:
            continue  # leave the chain's way free
        r = WELL_R + 260 + 70 * math.sin(k * 1.7)
        tufts.append(parts.crossed_quads(220, 240, 3, 60 + k, WELL_C[0] + r * math.cos(ang),
                                         WELL_C[1] + r * math.sin(ang), Z_TERRACE, lean=0.15))
    z_grass = Z_TERRACE + 120  # half the tufts' height: after the terrace, the rim and the snail
    s.add(Object("Grass01", None, geom.mat_translate(0.0, 0.0, z_grass),
                 [("Plant_grass", geom.merge(tufts).translated(0, 0, -z_grass))]))
    shell = parts.snail_shell(120.0).transformed(geom.mat_rot_z(1.2) @ geom.mat_translate(WELL_C[0] - 1100, WELL_C[1] + 1150, Z_TERRACE))
    s.add(Object("Shell01", None, np.eye(4), [("Shell_snail", shell)]))
    body = parts.snail_body(300.0, 55.0)
    sh2 = parts.snail_shell(95.0).transformed(geom.mat_rot_y(-0.5) @ geom.mat_translate(-30, 0, 70))
    snail = geom.mat_rot_z(-0.9) @ geom.mat_translate(WELL_C[0] + 950, WELL_C[1] + 1400, Z_TERRACE)
    s.add(Object("Snail01", None, snail, [("Snail_skin", body), ("Shell_snail", sh2)]))
    key = parts.winding_key(420.0, 0.0).transformed(geom.mat_rot_z(2.3) @
                                                   geom.mat_translate(W[0] + 900, W[1] - 1750, Z_TERRACE + 30))
    s.add(Object("Key01", None, np.eye(4), [("Keys_brass", key)]))
    # one metre apart: the sound engine's scale
    s.add(Object("Dummy_meter01", None, geom.mat_translate(-5000.0, 5000.0, Z_TERRACE),
                 metadata=dumps({"role": "one metre from Dummy_meter02"})))
    s.add(Object("Dummy_meter02", None, geom.mat_translate(5000.0, 5000.0, Z_TERRACE)))


def _smooth_path(p, passes):
    p = np.asarray(p, np.float64)
    for _ in range(passes):
        q = [p[0]]
        for i in range(len(p) - 1):
            q.append(0.75 * p[i] + 0.25 * p[i + 1])
            q.append(0.25 * p[i] + 0.75 * p[i + 1])
        q.append(p[-1])
        p = np.array(q)
    return p
