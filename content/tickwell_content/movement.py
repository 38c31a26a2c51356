"""The movement: the gear train with its pinions and arbors, the bridges
with jewels and screws, the balance with its hairspring, pallet fork and
cock, and the small parts on the plate."""

import math

import numpy as np

from . import gears, geom, parts
from .layout import *  # noqa: F401,F403 (the layout constants)
from .model import dumps


def _wheel_parts(teeth, module, level, hub_r=None, spokes=5, curve=0.35, pinion=None, arbor_z=None,
                 outline=None):
    """(gilt mesh, steel mesh) of a wheel at a level, with an optional
    pinion (leaves, module, z0, z1) on the same arbor."""
    z0, z1 = level
    outline = outline if outline is not None else gears.involute_outline(teeth, module)
    radii = np.hypot(outline[:, 0], outline[:, 1])
    r_root = float(radii.min())
    r_tip = float(radii.max())
    r_in = r_root - max(0.1 * (r_tip - r_root) + 1.6 * max(module, 4.0), 10)
    hub_r = hub_r or max(r_in * 0.18, 22)
    g = gears.wheel(outline, z0, z1, r_in, hub_r, 7.0, spokes=spokes, curve=curve)
    g.uv = 0.5 + 0.5 * g.pos[:, :2] / r_tip * np.array([1, -1])
    steel = []
    za = arbor_z or (Z_PLATE, Z_BRIDGE[1] - 2)
    steel.append(gears.arbor(7.0, za[0], za[1]))
    if pinion:
        leaves, pm, pz0, pz1 = pinion
        p = gears.pinion(leaves, pm, pz0, pz1)
        p.uv = 0.5 + 0.5 * p.pos[:, :2] / (pm * leaves / 2 + pm) * np.array([1, -1])
        steel.append(p)
    return g, geom.merge(steel)


GEAR_NOTES = []  # (name, teeth, tuning dict) for the README and the tuning snippet


def build_train(s, add):
    def wheel(name, centre, teeth, module, level, speed, step=0.0, osc=0.0, meshes=(), **kw):
        g, st = _wheel_parts(teeth, module, level, **kw)
        meta = {"teeth": teeth, "module": module, "pitchRadius": module * teeth / 2,
                "tuning": {"AngleSpeed": speed, "StepInterval": step, "Oscillator": osc},
                "meshesWith": list(meshes)}
        add(name, [("Mechanism_gear", g), ("Mechanism_steel", st)], pos=(centre[0], centre[1], 0.0),
            metadata=dumps(meta))
        GEAR_NOTES.append((name, teeth, {"AngleSpeed": speed, "StepInterval": step, "Oscillator": osc}))

    GEAR_NOTES.clear()
    # barrel: the mainspring drum, toothed at its foot
    bar_c = (600.0, 470.0)
    m_bar = 8.0
    rp_bar = m_bar * 72 / 2
    out = gears.involute_outline(72, m_bar)
    teeth_ring = gears.toothed_rim(out, rp_bar - 30, 150.0, 172.0, 2.5, rp_bar, inner_wall_from=None,
                                   bottom=False)
    drum = geom.lathe([(rp_bar - 30, 150.0), (rp_bar - 22, 150.0), (rp_bar - 22, 196.0), (rp_bar - 30, 202.0),
                       (60.0, 202.0), (55.0, 206.0), (0.0, 206.0)][::-1][::-1], 128, u_scale=4.0, v_scale=0.01)
    lid = geom.disc(rp_bar - 30, 202.0, 128, uv_r=rp_bar)
    barrel = geom.merge([teeth_ring, drum, lid])
    barrel.uv = 0.5 + 0.5 * barrel.pos[:, :2] / (rp_bar + m_bar) * np.array([1, -1])
    speed_bar = 20.0 * 10 / 72
    add("Cogwheel_barrel01", [("Mechanism_gear", barrel)], pos=(bar_c[0], bar_c[1], 0.0),
        metadata=dumps({"teeth": 72, "module": m_bar, "role": "mainspring barrel",
                        "tuning": {"AngleSpeed": round(speed_bar, 4), "StepInterval": 0, "Oscillator": 0},
                        "meshesWith": ["Cogwheel_hourarrow01"]}))
    GEAR_NOTES.append(("Cogwheel_barrel01", 72, {"AngleSpeed": round(speed_bar, 4), "StepInterval": 0,
                                                  "Oscillator": 0}))
    # ratchet wheel on the barrel arbor and the crown wheel beside it
    m_r = 7.0
    wheel("Cogwheel_ratchet01", bar_c, 40, m_r, (207.0, 227.0), round(speed_bar, 4), spokes=0,
          meshes=["Cogwheel_crown01"], arbor_z=(200.0, 236.0))
    crown_c = meshing_centre(bar_c, m_r * 20, m_r * 12, -10)
    wheel("Cogwheel_crown01", crown_c, 24, m_r, (207.0, 227.0), round(-speed_bar * 40 / 24, 4), spokes=0,
          meshes=["Cogwheel_ratchet01"])
    # the visible train: given speeds in degrees per second (negative turns
    # counter-clockwise seen from above)
    m = 8.0
    hour_c = meshing_centre(bar_c, rp_bar, m * 10 / 2, -100)
    wheel("Cogwheel_hourarrow01", hour_c, 48, m, L3, -20.0, pinion=(10, m, 150.0, L3[0]),
          meshes=["Cogwheel_barrel01", "Cogwheel_dayarrow03"])
    day_c = meshing_centre(hour_c, m * 24, m * 12, -60)
    wheel("Cogwheel_dayarrow03", day_c, 24, m, L3, 40.0, spokes=4,
          meshes=["Cogwheel_hourarrow01", "Cogwheel_dataarrow02"])
    data_c = meshing_centre(day_c, m * 12, m * 16, 20)
    wheel("Cogwheel_dataarrow02", data_c, 32, m, L3, -30.0, spokes=4, meshes=["Cogwheel_dayarrow03"])
    # escapement side: the escape wheel steps once a second, 5 degrees
    esc_c = (215.0, -780.0)
    esc_out = gears.escape_outline(36, 150.0, 24.0)
    wheel("Cogwheel_minarrow01", esc_c, 36, 0, (240.0, 256.0), 5.0, step=1.0, outline=esc_out, spokes=4,
          curve=0.0, pinion=(8, 5.0, 170.0, 240.0), hub_r=24,
          meshes=["Cogwheel_02", "Balancewheel_fork01"])
    four_c = meshing_centre(esc_c, 5.0 * 8 / 2, 5.0 * 64 / 2, 150)
    wheel("Cogwheel_02", four_c, 64, 5.0, L1, round(-5.0 * 8 / 64, 4), step=1.0,
          pinion=(10, 5.0, 170.0, 250.0), meshes=["Cogwheel_minarrow01", "Cogwheel_03"])
    third_c = meshing_centre(four_c, 5.0 * 10 / 2, 5.0 * 60 / 2, 90)
    wheel("Cogwheel_03", third_c, 60, 5.0, L2, round(5.0 * 8 / 64 * 10 / 60, 4), step=1.0,
          meshes=["Cogwheel_02"])
    # the seconds wheel, half under the small seconds dial
    sec_w = meshing_centre(four_c, 5.0 * 64 / 2, 5.0 * 24 / 2, 180)
    wheel("Cogwheel_05", sec_w, 24, 5.0, L1, round(5.0 * 8 / 64 * 64 / 24, 4), step=1.0, spokes=4,
          meshes=["Cogwheel_02"])
    # an intermediate wheel driven by the barrel's teeth
    mid_c = meshing_centre(bar_c, rp_bar, m_bar * 30 / 2, 135)
    wheel("Cogwheel_04", mid_c, 30, m_bar, (150.0, 172.0), round(-speed_bar * 72 / 30, 4), spokes=5,
          meshes=["Cogwheel_barrel01"], arbor_z=(Z_PLATE, 262.0))
    return {"barrel": bar_c, "crown": crown_c, "hour": hour_c, "day": day_c, "data": data_c, "esc": esc_c,
            "four": four_c, "third": third_c, "sec": sec_w, "mid": mid_c}


TRAIN = {}


def bridge_mesh(path, arm_w, bosses, z0, z1, bevel=5.0, bottom=False):
    """A bridge: arms of width arm_w along a path and round bosses (x, y,
    r); the pieces overlap at the same height, which reads as one part.
    Top faces carry the Cotes de Geneve stripes; chamfers and walls sample a
    single bright stripe of the same texture, which looks polished."""
    pieces = []
    path = np.asarray(path, np.float64)
    for i in range(len(path) - 1):
        arm = parts.stroke([path[i], path[i + 1]], [arm_w, arm_w], smooth=0)
        pieces.append(geom.extrude([arm], z0, z1, bevel=bevel, bottom=bottom, crease=35,
                                   uv_top=geom.planar_uv(1 / 900.0)))
    for (x, y, r) in bosses:
        pieces.append(geom.extrude([geom.circle(r, 48, x, y)], z0, z1, bevel=bevel, bottom=bottom,
                                   uv_top=geom.planar_uv(1 / 900.0)))
    m = geom.merge(pieces)
    side = m.nrm[:, 2] < 0.95
    m.uv[side] = np.stack([0.3 + 0.05 * np.sin((m.pos[side, 0] + m.pos[side, 1]) * 0.01),
                           np.full(int(side.sum()), 0.5 / 9)], 1)
    return m


def build_bridges(s, add):
    t = TRAIN
    z0, z1 = Z_BRIDGE

    def feet(points):
        return geom.merge([geom.cylinder(18, Z_PLATE, z0, 12).translated(x, y, 0) for x, y in points])

    bridges = [
        ("Bridge_train01", [(1010, 300), t["hour"], t["day"], t["data"], (980, -300)], 70,
         [t["hour"], t["day"], t["data"]]),
        ("Bridge_barrel01", [(450, 880), t["barrel"], (990, 470)], 90, [t["barrel"]]),
        ("Bridge_escape01", [(-120, -960), t["four"], t["esc"], (420, -930)], 64, [t["four"], t["esc"]]),
        ("Bridge_third01", [(-160, -380), t["third"], (290, -330)], 60, [t["third"]]),
    ]
    for name, path, arm_w, pivots in bridges:
        bosses = [(x, y, arm_w * (0.95 if name != "Bridge_barrel01" else 0.75)) for x, y in pivots]
        bosses += [(path[0][0], path[0][1], arm_w * 0.62), (path[-1][0], path[-1][1], arm_w * 0.62)]
        b = bridge_mesh(path, arm_w, bosses, z0, z1)
        rubies, chatons, screws = [], [], []
        for (x, y) in pivots:
            if name == "Bridge_barrel01":
                screws.append(parts.screw(46, z1, 18, 0.7).translated(x, y, 0))
                continue
            r_, c_ = parts.jewel(13.0, z1 + 3)
            rubies.append(r_.translated(x, y, 0))
            chatons.append(c_.translated(x, y, 0))
            for k in range(2):
                a = k * math.pi + 0.9
                screws.append(parts.screw(7.5, z1, 4.5, a).translated(x + 38 * math.cos(a), y + 38 * math.sin(a), 0))
        for (x, y) in (path[0], path[-1]):
            screws.append(parts.screw(22, z1, 9, x * 0.01).translated(x, y, 0))
        prts = [("Mechanism_bridge", b), ("Mechanism_screw", geom.merge(screws)),
                ("Mechanism_steel", feet([path[0], path[-1]]))]
        if rubies:
            prts += [("Mechanism_jewel", geom.merge(rubies)), ("Bronze_numerals", geom.merge(chatons))]
        add(name, prts, metadata=dumps({"role": "bridge", "finish": "cotes de Geneve, polished bevels"}))


def build_details(s, add):
    """Small parts on the plate: the click and its spring at the ratchet,
    and screws holding the plate's fittings."""
    bar = np.array(TRAIN["barrel"])
    pivot = bar + 205 * np.array([math.cos(math.radians(72)), math.sin(math.radians(72))])
    tip = bar + 150 * np.array([math.cos(math.radians(50)), math.sin(math.radians(50))])
    pawl = parts.stroke([(0.0, 0.0), tip - pivot], [34, 12], smooth=0)
    click = geom.extrude([pawl], 207.0, 225.0, bevel=2.0, bottom=False)
    boss = geom.extrude([geom.circle(20, 24)], 207.0, 228.0, bevel=2.0, bottom=False)
    spring_path = [pivot - pivot + (-10, 40), (-70, 110), (-40, 190), (40, 230)]
    spring = geom.extrude([parts.stroke(spring_path, [10, 8, 7, 14], smooth=2)], 207.0, 217.0, bevel=1.5,
                          bottom=False)
    steel = geom.merge([click, boss, spring])
    steel.uv = 0.5 + 0.5 * steel.pos[:, :2] / 250.0 * np.array([1, -1])
    screws = geom.merge([parts.screw(12, 228.0, 6, 0.3), parts.screw(10, 217.0, 5, 1.2).translated(40, 230, 0)])
    add("Click01", [("Mechanism_steel", steel), ("Mechanism_screw", screws)], pos=(pivot[0], pivot[1], 0.0),
        metadata=dumps({"role": "click and click spring of the ratchet"}))
    spots = [(-1000, -180), (-960, 380), (-700, -880), (120, -330), (330, -250), (960, -620), (1010, 130),
             (-120, 1010), (760, 760)]
    heads = geom.merge([parts.screw(16, Z_PLATE, 7, 0.5 + k).translated(x, y, 0) for k, (x, y) in enumerate(spots)])
    add("PlateScrews01", [("Mechanism_screw", heads)])


def build_balance(s, add):
    bal_c = (600.0, -540.0)
    gilt, steel = parts.balance_wheel(220.0, 22.0, 330.0, 18.0, arms=3, screws=16)
    add("Balancewheel_01", [("Mechanism_gear", gilt), ("Mechanism_steel", steel)], pos=(bal_c[0], bal_c[1], 0.0),
        metadata=dumps({"role": "balance wheel", "tuning": {"AngleSpeed": 100, "StepInterval": 1,
                                                               "Oscillator": 1}}))
    GEAR_NOTES.append(("Balancewheel_01", 0, {"AngleSpeed": 100, "StepInterval": 1, "Oscillator": 1}))
    hs = parts.hairspring(22.0, 140.0, 11, 356.0, 8.0, 2.4)
    stud = geom.cylinder(8, 356, 372, 10).translated(140.0, 0, 0)
    add("Hairspring01", [("Mechanism_steel", geom.merge([hs, stud]))], pos=(bal_c[0], bal_c[1], 0.0))
    # pallet fork between the escape wheel and the balance
    esc = np.array(TRAIN["esc"])
    bal = np.array(bal_c)
    pivot = esc + (bal - esc) * 0.42
    d = geom.normalize(bal - esc)
    nrm = np.array([-d[1], d[0]])
    to_esc = esc - pivot
    arm_l = pivot + to_esc * 0.55 + nrm * 95
    arm_r = pivot + to_esc * 0.55 - nrm * 95
    lever = pivot + d * 150
    pieces = [parts.stroke([(0.0, 0.0), arm_l - pivot], [34, 20], smooth=0),
              parts.stroke([(0.0, 0.0), arm_r - pivot], [34, 20], smooth=0),
              parts.stroke([(0.0, 0.0), lever - pivot], [26, 14], smooth=0)]
    fork = geom.merge([geom.extrude([pc], 250.0, 262.0, bevel=2.5, bottom=False) for pc in pieces])
    fork.uv = 0.5 + 0.5 * fork.pos[:, :2] / 200.0 * np.array([1, -1])
    stones = []
    for p in (arm_l - pivot, arm_r - pivot):
        stones.append(geom.box(14, 30, 14, bevel=2).translated(p[0], p[1], 252.0))
    fork_steel = geom.merge([gears.arbor(6.0, Z_PLATE, 300.0)])
    add("Balancewheel_fork01", [("Mechanism_steel", fork), ("Mechanism_jewel", geom.merge(stones)),
                                ("Mechanism_steel", fork_steel)], pos=(pivot[0], pivot[1], 0.0),
        metadata=dumps({"role": "pallet fork", "tuning": {"AngleSpeed": -16, "StepInterval": 1,
                                                             "Oscillator": 1}}))
    GEAR_NOTES.append(("Balancewheel_fork01", 0, {"AngleSpeed": -16, "StepInterval": 1, "Oscillator": 1}))
    # the balance cock: a raised bridge from the case edge over the balance
    foot = (1000.0, -330.0)
    path = [foot, (850.0, -430.0), bal_c]
    cock = bridge_mesh(path, 80.0, [(bal_c[0], bal_c[1], 92.0), (foot[0], foot[1], 70.0)], 400.0, 426.0,
                       bevel=5.0, bottom=True)
    post = geom.cylinder(60, Z_PLATE, 400.0, 32, bevel=4).translated(foot[0], foot[1], 0)
    r_, c_ = parts.jewel(20.0, 429.0)
    screw_ = parts.screw(26, 426.0, 10, 0.3).translated(foot[0], foot[1], 0)
    # regulator index arm
    idx = geom.extrude([parts.stroke([(0, 0), (-60, 190)], [30, 10])], 426.0, 432.0, bevel=1.5, bottom=False)
    add("Bridge_balance01", [("Mechanism_bridge", cock), ("Mechanism_steel", geom.merge([post, idx.translated(
        bal_c[0], bal_c[1], 0)])), ("Mechanism_jewel", r_.translated(bal_c[0], bal_c[1], 0)),
        ("Bronze_numerals", c_.translated(bal_c[0], bal_c[1], 0)), ("Mechanism_screw", screw_)],
        metadata=dumps({"role": "balance cock"}))
