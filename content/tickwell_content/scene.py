"""The Tickwell scene: a gilt pocket-watch movement with a calendar dial and
a moon phase, lying open on a stone terrace beside a small well, with its
chain running into the water.

Units are tenths of a millimetre (Dummy_meter01 and Dummy_meter02 stand
10,000 units apart), Z is up. Every object that turns (hands, pointers,
the moon disk, wheels, the balance) turns about the z axis of its own frame
through its own origin, so its local matrix is a pure translation."""

import math

import numpy as np

from . import geom, gears, parts, textures as T
from .model import Camera, Light, MapRef, Material, Object, Scene, TextureJob, dumps

# --- layout of the watch (its own frame, origin at the centre of the case
# bottom, which stands on the terrace) -------------------------------------
WATCH_POS = (2000.0, -250.0, 120.0)
CASE_R = 1300.0
CASE_IN = 1165.0
Z_PLATE = 140.0

DIAL_C = (-330.0, 240.0)
DIAL_R = 640.0
Z_DIAL = 330.0
SUB_DATE = (-0.48 * DIAL_R, 0.0, 0.22 * DIAL_R)
SUB_DAY = (0.48 * DIAL_R, 0.0, 0.22 * DIAL_R)
MOON_W0 = (0.0, 0.36 * DIAL_R)          # centre of the aperture's base line
MOON_RW = 0.19 * DIAL_R                 # aperture radius
MOON_E = 0.09 * DIAL_R                  # disk centre below the base line
MOON_DISK_R = 0.30 * DIAL_R
MOON_DIST = MOON_E + MOON_RW / 2        # moon centres from the disk centre
MOON_R = MOON_RW / 2 * 0.92

SEC_C = (-440.0, -650.0)
SEC_R = 230.0
Z_SEC = 290.0

# wheel levels (bottom, top of the wheel plate)
L1 = (170.0, 192.0)
L2 = (215.0, 237.0)
L3 = (240.0, 262.0)
Z_BRIDGE = (280.0, 306.0)

# the light comes from the front left, high
SUN_FROM = np.array([-3000.0, -4200.0, 6500.0])
SUN_DIR = -SUN_FROM / np.linalg.norm(SUN_FROM)   # direction the light travels

# the well
WELL_C = (-900.0, -300.0)
WELL_R = 1000.0
Z_TERRACE = 120.0
Z_WATER = 50.0
Z_WELL_FLOOR = -300.0


def _meshing(a, ra, rb, angle_deg):
    """Centre of a wheel of pitch radius rb meshing with one at a of pitch
    radius ra, in the given direction."""
    t = math.radians(angle_deg)
    return (a[0] + (ra + rb) * math.cos(t), a[1] + (ra + rb) * math.sin(t))


# --- materials ----------------------------------------------------------------

def _tex(scene, name, fn, args, fmt="DXT1", index=None):
    return scene.texture(TextureJob(name, fn, args, fmt, True, index))


def build_materials(s):
    gold = (1.0, 0.86, 0.55, 1.0)
    silver = (0.92, 0.92, 0.95, 1.0)
    M = s.material
    t_gold = _tex(s, "Case_gold.dds", T.polished, (1024, 11, (0.89, 0.72, 0.39)))
    t_bezel = _tex(s, "Bezel_engraved.dds", T.engraved_gold, (1024, 12))
    t_bezel_n = _tex(s, "Bezel_engraved_n.dds", T.engraved_relief, (512, 12))
    t_patina = _tex(s, "Bronze_patina.dds", T.bronze_patina, (512, 13))
    t_fil = _tex(s, "Filigree.dds", T.filigree, (1024, 14), "DXT5")
    t_dial = _tex(s, "Dial_main.dds", T.main_dial, (2048, DIAL_R, _dial_layout(), 15))
    t_dial_n = _tex(s, "Dial_main_n.dds", T.main_dial_relief, (1024, DIAL_R))
    t_moon = _tex(s, "Moondisk.dds", T.moon_disk, (1024, 16, _moon_angles(), MOON_R / MOON_DISK_R,
                                                   MOON_DIST / MOON_DISK_R))
    t_sec = _tex(s, "Dial_seconds.dds", T.seconds_dial, (1024, 17))
    t_plate = _tex(s, "Plate_perlage.dds", T.perlage_plate, (2048, 18))
    t_plate_n = _tex(s, "Plate_perlage_n.dds", T.perlage_relief, (1024, 18))
    t_bridge = _tex(s, "Bridge_cotes.dds", T.cotes_bridge, (1024, 19))
    t_gear = _tex(s, "Gear_gilt.dds", T.gilt_gear, (512, 20))
    t_steel = _tex(s, "Steel_polished.dds", T.polished, (256, 21, (0.78, 0.8, 0.84)))
    t_blue = _tex(s, "Steel_blued.dds", T.blued_steel, (256, 22))
    t_ruby = _tex(s, "Ruby.dds", T.ruby, (128, 23))
    t_lid_o = _tex(s, "Lid_outer.dds", T.engraved_gold, (1024, 24, "#dcb25c", 0.4))
    t_lid_on = _tex(s, "Lid_outer_n.dds", T.engraved_relief, (1024, 24))
    t_lid_i = _tex(s, "Lid_inner.dds", T.lid_inner, (1024, 25))
    t_brass = _tex(s, "Brass_brushed.dds", T.brushed, (512, 26, (0.82, 0.66, 0.36)))
    t_coin_g = _tex(s, "Coin_gold.dds", T.coin_face, (512, 27, "#e6b54e", "TICKWELL"), index=0)
    t_coin_gn = _tex(s, "Coin_gold_n.dds", T.coin_face, (512, 27, "#e6b54e", "TICKWELL"), index=1)
    t_coin_s = _tex(s, "Coin_silver.dds", T.coin_face, (512, 28, "#cfd3d6", "QUORVANE"), index=0)
    t_coin_sn = _tex(s, "Coin_silver_n.dds", T.coin_face, (512, 28, "#cfd3d6", "QUORVANE"), index=1)
    t_shadow = _tex(s, "Shadow_hands.dds", T.shadow_atlas, (512, _shadow_shapes()))
    t_stone = _tex(s, "Stone_tiles.dds", T.stone_tiles, (1024, 29), index=0)
    t_stone_n = _tex(s, "Stone_tiles_n.dds", T.stone_tiles, (1024, 29), index=1)
    t_moss = _tex(s, "Moss.dds", T.moss, (512, 30))
    t_bricks = _tex(s, "Well_bricks.dds", T.well_bricks, (1024, 31))
    t_peb = _tex(s, "Pebbles.dds", T.pebbles, (1024, 32))
    t_water = _tex(s, "Water_tint.dds", T.water_tint, (64,))
    t_grass = _tex(s, "Grass.dds", T.grass, (512, 33), "DXT5")
    t_weed = _tex(s, "Weed.dds", T.grass, (512, 34, True), "DXT5")
    t_leaf = _tex(s, "Leaf.dds", T.leaf, (512, 35), "DXT5")
    t_shell = _tex(s, "Shell.dds", T.shell, (512, 36))
    t_snail = _tex(s, "Snail.dds", T.snail_skin, (256, 37))

    def metal(name, maps, tint, power, gloss, metalness=1.0, **kw):
        return M(Material(name, maps, diffuse=(1, 1, 1, 1), ambient=(1, 1, 1, 1),
                          specular=tint, power=power,
                          preview=dict(metal=metalness, gloss=gloss), **kw))

    D = lambda t, ch=0, am=0: MapRef("Diffuse", t, ch, am)
    B = lambda t, ch=0: MapRef("Bump", t, ch)
    metal("Bronze_case", [D(t_gold)], gold, 80, 0.9, metadata=dumps({"finish": "polished gold"}))
    metal("Bronze_bezel", [D(t_bezel), B(t_bezel_n)], gold, 60, 0.7,
          metadata=dumps({"finish": "engraved gold"}))
    metal("Bronze_rim", [D(t_patina)], (0.6, 0.55, 0.4, 1), 25, 0.4, 0.6,
          metadata=dumps({"finish": "patinated bronze"}))
    metal("Bronze_numerals", [D(t_gold)], gold, 90, 0.95)
    metal("Bronze_filigree", [MapRef("DiffuseAlpha", t_fil)], gold, 50, 0.7, alpha_ref=128,
          metadata=dumps({"finish": "pierced gilt scrollwork"}))
    metal("Silver_dial", [D(t_dial), B(t_dial_n)], silver, 30, 0.35, 0.3,
          metadata=dumps({"finish": "silvered guilloche"}))
    metal("Silver_moondisk", [D(t_moon)], silver, 30, 0.5, 0.3)
    metal("W_face_sec 01_W_face01__01", [D(t_sec)], silver, 30, 0.35, 0.3)
    metal("Mechanism_plate", [D(t_plate), B(t_plate_n)], gold, 40, 0.55,
          metadata=dumps({"finish": "perlage"}))
    metal("Mechanism_bridge", [D(t_bridge)], silver, 50, 0.6, metadata=dumps({"finish": "cotes de Geneve"}))
    metal("Mechanism_gear", [D(t_gear)], gold, 60, 0.7, metadata=dumps({"finish": "circular graining"}))
    metal("Mechanism_steel", [D(t_steel)], (0.9, 0.9, 0.95, 1), 100, 0.95)
    metal("Mechanism_screw", [D(t_blue)], (0.7, 0.75, 1.0, 1), 80, 0.9)
    M(Material("Mechanism_jewel", [D(t_ruby)], specular=(1, 0.8, 0.8, 1), power=120,
               preview=dict(metal=0.2, gloss=1.0)))
    metal("Hand_blued", [D(t_blue)], (0.7, 0.75, 1.0, 1), 90, 0.9)
    metal("Hand_gold", [D(t_gold)], gold, 90, 0.95)
    metal("Lid_outer", [D(t_lid_o), B(t_lid_on)], gold, 60, 0.7, metadata=dumps({"finish": "engraved hunter lid"}))
    metal("Lid_inner", [D(t_lid_i)], gold, 40, 0.6)
    metal("Keys_brass", [D(t_brass)], gold, 50, 0.6)
    metal("Coin_gold", [D(t_coin_g), B(t_coin_gn)], gold, 60, 0.7)
    metal("Coin_silver", [D(t_coin_s), B(t_coin_sn)], silver, 60, 0.7)
    metal("Chain_gold", [D(t_gold)], gold, 80, 0.9)
    M(Material("Glass_crystal", [], diffuse=(0.9, 0.95, 1.0, 0.12), ambient=(0.9, 0.95, 1.0, 0.12),
               specular=(1, 1, 1, 1), power=120, metadata=dumps({"finish": "sapphire crystal"}),
               preview=dict(alpha=0.12, gloss=1.0)))
    M(Material("Shadow_hands", [D(t_shadow)], specular=(0, 0, 0, 1), power=1,
               metadata=dumps({"blend": "2 x source x destination; grey 128 leaves the colour as it is"}),
               preview=dict(multiply=True)))
    M(Material("Stone_terrace", [D(t_stone), MapRef("Diffuse2", t_moss, 1), B(t_stone_n)],
               specular=(0.2, 0.2, 0.2, 1), power=8, preview=dict(gloss=0.05)))
    M(Material("Stone_well", [D(t_bricks)], specular=(0.1, 0.1, 0.1, 1), power=8, preview=dict(gloss=0.05)))
    M(Material("Stone_floor", [D(t_peb)], specular=(0.2, 0.2, 0.2, 1), power=10, preview=dict(gloss=0.1)))
    M(Material("Water 01", [D(t_water)], diffuse=(0.6, 0.8, 0.85, 0.6), specular=(1, 1, 1, 1), power=100,
               preview=dict(water=True)))
    for name, tex in (("Plant_grass", t_grass), ("Plant_weed", t_weed), ("Plant_leaf", t_leaf)):
        M(Material(name, [MapRef("DiffuseAlpha", tex)], specular=(0.1, 0.1, 0.1, 1), power=6,
                   two_sided=True, alpha_ref=100, preview=dict(gloss=0.05)))
    M(Material("Shell_snail", [D(t_shell)], specular=(0.5, 0.45, 0.4, 1), power=30, preview=dict(gloss=0.4)))
    M(Material("Snail_skin", [D(t_snail)], specular=(0.4, 0.4, 0.4, 1), power=20, preview=dict(gloss=0.5)))


def _dial_layout():
    return {"date": SUB_DATE, "day": SUB_DAY,
            "moon": (MOON_W0[0], MOON_W0[1] + MOON_RW * 0.45, MOON_RW)}


def _moon_angles():
    # Moon A reaches the top of the aperture (full moon) when the disk has
    # turned by the angle of a 14.77-day-old moon.
    full = 14.77 * 0.10466667
    return [-full, -full + math.pi]


# --- hands --------------------------------------------------------------------

HANDS = {
    # name: (length, tail, width, ring_at, ring_r, ring_w, z0, thick, counterweight, height above its dial)
    "hour": (0.52 * DIAL_R, 0.12 * DIAL_R, 16.0, 0.36 * DIAL_R, 34.0, 9.0, Z_DIAL + 26, 9.0, None),
    "min": (0.93 * DIAL_R, 0.14 * DIAL_R, 13.0, 0.70 * DIAL_R, 26.0, 7.0, Z_DIAL + 44, 8.0, None),
    "sec": (0.92 * SEC_R, 0.30 * SEC_R, 5.0, 0.0, 0.0, 0.0, Z_SEC + 16, 4.0, 16.0),
}


def _hand(kind):
    length, tail, width, ring_at, ring_r, ring_w, z0, thick, cw = HANDS[kind]
    return parts.hand_mesh(length, tail, width, ring_at, ring_r, ring_w, 0.0, thick, counterweight=cw,
                           boss_r=width * (1.8 if kind != "sec" else 2.2))


def _shadow_shapes():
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
            u = 0.5 + o[:, 0] / (2 * half_w)
            v = 0.02 + (length - o[:, 1]) / span * 0.96
            poly_all.append(list(zip(u, v)))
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


# --- the watch ------------------------------------------------------------------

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


# --- the gear train ------------------------------------------------------------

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
    crown_c = _meshing(bar_c, m_r * 20, m_r * 12, -10)
    wheel("Cogwheel_crown01", crown_c, 24, m_r, (207.0, 227.0), round(-speed_bar * 40 / 24, 4), spokes=0,
          meshes=["Cogwheel_ratchet01"])
    # the visible train: given speeds in degrees per second (negative turns
    # counter-clockwise seen from above)
    m = 8.0
    hour_c = _meshing(bar_c, rp_bar, m * 10 / 2, -100)
    wheel("Cogwheel_hourarrow01", hour_c, 48, m, L3, -20.0, pinion=(10, m, 150.0, L3[0]),
          meshes=["Cogwheel_barrel01", "Cogwheel_dayarrow03"])
    day_c = _meshing(hour_c, m * 24, m * 12, -60)
    wheel("Cogwheel_dayarrow03", day_c, 24, m, L3, 40.0, spokes=4,
          meshes=["Cogwheel_hourarrow01", "Cogwheel_dataarrow02"])
    data_c = _meshing(day_c, m * 12, m * 16, 20)
    wheel("Cogwheel_dataarrow02", data_c, 32, m, L3, -30.0, spokes=4, meshes=["Cogwheel_dayarrow03"])
    # escapement side: the escape wheel steps once a second, 5 degrees
    esc_c = (215.0, -780.0)
    esc_out = gears.escape_outline(36, 150.0, 24.0)
    wheel("Cogwheel_minarrow01", esc_c, 36, 0, (240.0, 256.0), 5.0, step=1.0, outline=esc_out, spokes=4,
          curve=0.0, pinion=(8, 5.0, 170.0, 240.0), hub_r=24,
          meshes=["Cogwheel_02", "Balancewheel_fork01"])
    four_c = _meshing(esc_c, 5.0 * 8 / 2, 5.0 * 64 / 2, 150)
    wheel("Cogwheel_02", four_c, 64, 5.0, L1, round(-5.0 * 8 / 64, 4), step=1.0,
          pinion=(10, 5.0, 170.0, 250.0), meshes=["Cogwheel_minarrow01", "Cogwheel_03"])
    third_c = _meshing(four_c, 5.0 * 10 / 2, 5.0 * 60 / 2, 90)
    wheel("Cogwheel_03", third_c, 60, 5.0, L2, round(5.0 * 8 / 64 * 10 / 60, 4), step=1.0,
          meshes=["Cogwheel_02"])
    # the seconds wheel, half under the small seconds dial
    sec_w = _meshing(four_c, 5.0 * 64 / 2, 5.0 * 24 / 2, 180)
    wheel("Cogwheel_05", sec_w, 24, 5.0, L1, round(5.0 * 8 / 64 * 64 / 24, 4), step=1.0, spokes=4,
          meshes=["Cogwheel_02"])
    # an intermediate wheel driven by the barrel's teeth
    mid_c = _meshing(bar_c, rp_bar, m_bar * 30 / 2, 135)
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


def build_lid(s, add):
    # the lid's own frame: hinge axis along x through the origin; closed, the
    # lid would lie over the case with its centre at y = -hinge
    hinge_y, hinge_z = CASE_R - 10, 452.0
    rs = np.linspace(0, 1, 20)
    outer = [(CASE_R * r, 40 + 70 * (1 - r * r)) for r in rs[::-1]]
    outer_m = geom.lathe(outer, 160, smooth_profile=True)
    outer_m.uv = 0.5 + 0.5 * outer_m.pos[:, :2] / CASE_R * np.array([1, -1])
    inner = [(CASE_R * 0.97 * r, 10 + 60 * (1 - r * r)) for r in rs]
    inner_m = geom.lathe(inner, 160, smooth_profile=True)
    inner_m = geom._fix_winding(inner_m.flipped())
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


# --- terrace, well and what lies about -------------------------------------------

def build_surroundings(s):
    # terrace slab with the well opening
    slab = geom.rounded_rect(22000.0, 20000.0, 1500.0, 10, 0.0, 2500.0)
    hole = geom.circle(WELL_R, 128, *WELL_C)
    top = geom.extrude([slab, hole], -500.0, Z_TERRACE, bevel=25.0, bottom=False,
                       uv_top=lambda p: p / 4500.0 * np.array([1, -1]), walls=[True, False])
    # second texture set: the moss blend, on a larger scale
    top.uv2 = top.pos[:, :2] / 4200.0 * np.array([1, -1]) + 0.37
    s.add(Object("Terrace01", None, np.eye(4), [("Stone_terrace", top)],
                 metadata=dumps({"role": "stone terrace"})))
    # well shaft and floor
    wall = geom.lathe([(WELL_R, Z_TERRACE), (WELL_R, Z_WELL_FLOOR)], 128, u_scale=6.0,
                      v_scale=1 / 700.0).translated(*WELL_C, 0)
    wall = geom._fix_winding(wall)
    wall.nrm[:, :2] = -wall.nrm[:, :2]
    wall = geom._fix_winding(wall)
    floor = geom.disc(WELL_R, Z_WELL_FLOOR, 96, uv_r=WELL_R / 1.2).translated(*WELL_C, 0)
    # a gentle relief of the floor
    fx = floor.pos[:, 0] - WELL_C[0]
    fy = floor.pos[:, 1] - WELL_C[1]
    floor.pos[:, 2] += 15 * np.sin(fx / 230.0) * np.cos(fy / 310.0)
    s.add(Object("Well01", None, np.eye(4), [("Stone_well", wall), ("Stone_floor", floor)],
                 metadata=dumps({"role": "well shaft and floor, under the water"})))
    rim = geom.lathe([(WELL_R - 20, Z_TERRACE - 30), (WELL_R - 20, Z_TERRACE + 40), (WELL_R + 10, Z_TERRACE + 85),
                      (WELL_R + 90, Z_TERRACE + 95), (WELL_R + 160, Z_TERRACE + 60), (WELL_R + 175, Z_TERRACE)],
                     160, u_scale=10.0, v_scale=1 / 300.0, smooth_profile=True).translated(*WELL_C, 0)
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
    s.add(Object("Coin01", None, np.eye(4), [("Coin_gold", geom.merge(coins)), ("Coin_silver", geom.merge(coins_s))],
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
    s.add(Object("Chain01", None, np.eye(4), [("Chain_gold", parts.chain(below, 60.0, 7.0))],
                 metadata=dumps({"role": "watch chain on the floor of the well"})))
    leaf = parts.leaf_mesh(420.0, 260.0, 0.0).transformed(geom.mat_rot_z(0.7) @ geom.mat_translate(
        WELL_C[0] + 380, WELL_C[1] + 420, Z_WELL_FLOOR + 10))
    s.add(Object("Leaf01", None, np.eye(4), [("Plant_leaf", leaf)]))
    weeds = geom.merge([parts.crossed_quads(240, 210, 4, 40 + k, WELL_C[0] + x, WELL_C[1] + y, Z_WELL_FLOOR,
                                            lean=0.1)
                        for k, (x, y) in enumerate([(-600, 250), (-450, 430), (520, -420), (250, 650),
                                                    (-150, -700)])])
    s.add(Object("Grass02", None, np.eye(4), [("Plant_weed", weeds)]))
    # above the water: grass round the rim, a shell and a snail on the terrace
    tufts = []
    for k, ang in enumerate(np.linspace(0.3, 5.9, 14)):
        if 4.9 < ang < 5.8:
            continue  # leave the chain's way free
        r = WELL_R + 260 + 70 * math.sin(k * 1.7)
        tufts.append(parts.crossed_quads(220, 240, 3, 60 + k, WELL_C[0] + r * math.cos(ang),
                                         WELL_C[1] + r * math.sin(ang), Z_TERRACE, lean=0.15))
    s.add(Object("Grass01", None, np.eye(4), [("Plant_grass", geom.merge(tufts))]))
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


# --- cameras and the light ------------------------------------------------------

def perspective(fov_y, aspect, zn, zf):
    """D3DXMatrixPerspectiveFovLH."""
    ys = 1 / math.tan(fov_y / 2)
    xs = ys / aspect
    return np.array([[xs, 0, 0, 0], [0, ys, 0, 0], [0, 0, zf / (zf - zn), 1], [0, 0, -zn * zf / (zf - zn), 0]])


def orthographic(w, h, zn, zf):
    """D3DXMatrixOrthoLH."""
    return np.array([[2 / w, 0, 0, 0], [0, 2 / h, 0, 0], [0, 0, 1 / (zf - zn), 0], [0, 0, zn / (zn - zf), 1]])


def _w(p):
    """A point of the watch's frame in world coordinates."""
    return (p[0] + WATCH_POS[0], p[1] + WATCH_POS[1], p[2] + WATCH_POS[2])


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
    _view(_w((DIAL_C[0], DIAL_C[1], Z_DIAL)), 42.0, 75.0, 3900.0, 28.0, "the dial"),
    _view(_w((560.0, -560.0, 330.0)), 48.0, 55.0, 2800.0, 26.0, "balance and escapement"),
    _view(_w((520.0, 80.0, 260.0)), 45.0, 200.0, 3600.0, 30.0, "barrel and gear train"),
    _view((WELL_C[0], WELL_C[1] + 50, -150.0), 46.0, 100.0, 4400.0, 30.0, "the well, coins and chain"),
    _view(_w((0.0, 1400.0, 1580.0)), 42.0, 90.0, 3500.0, 30.0, "the open lid"),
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
    # the caustic projector: straight down over the water grid, whose
    # vertices it sees shifted by the grid's position (100, -300)
    proj_w, proj_h = 1 / 0.00034, 1 / 0.00085
    s.cameras.append(Camera("Camera_projection01", geom.mat_translate(200.0, -600.0, 3000.0),
                            orthographic(2 * proj_w, 2 * proj_h, 100.0, 5000.0),
                            metadata=dumps({"role": "caustic projection, looking straight down"})))


def build_light(s):
    m = geom.mat_look(SUN_FROM, (0.0, 0.0, 0.0))
    shadows = ["Arrow_hour01shadow", "Arrow_min01shadow", "Arrow_sec_shadow01"]
    s.lights.append(Light("Light_sun01", m, "DIRECTIONAL", diffuse=(1.0, 0.96, 0.88, 1.0),
                          specular=(1.0, 0.97, 0.9, 1.0), ambient=(0.0, 0.0, 0.0, 1.0), excluded=shadows))
    s.ambient = (0.30, 0.33, 0.36, 1.0)
    s.ambient_excluded = list(shadows)


def build():
    s = Scene()
    build_materials(s)
    build_objects(s)
    return s


def build_objects(s):
    """Everything but the materials: geometry, cameras and the light."""
    TRAIN.clear()
    build_watch_all(s)
    build_surroundings(s)
    build_cameras(s)
    build_light(s)
    s.metadata = {"generator": "tickwell content generator", "format": 1, "units": "0.1 mm",
                  "up": "z", "scene": "Tickwell"}
    return s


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
    add("Plate01", [("Mechanism_plate", plate)])
    build_dials(s, add)
    build_hands(s, add)
    TRAIN.update(build_train(s, add))
    build_bridges(s, add)
    build_balance(s, add)
    build_details(s, add)
    fl = geom.lathe([(CASE_IN - 1, 312.0), (1050.0, 312.0)], 192, u_scale=24.0, v_scale=1 / 115.0)
    add("Casko_01", [("Bronze_filigree", fl)], metadata=dumps({"role": "pierced flange; drawn alpha-tested"}))
    rs = np.linspace(0, 1, 24)
    dome = geom.lathe([(1151 * r, 420 + 100 * (1 - r * r)) for r in rs[::-1]], 128, smooth_profile=True)
    dome.uv = 0.5 + 0.5 * dome.pos[:, :2] / 1151 * np.array([1, -1])
    add("Glass01", [("Glass_crystal", dome)], metadata=dumps({"role": "crystal over the whole movement"}))
    build_lid(s, add)
