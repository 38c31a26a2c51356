"""The scene's materials and the textures they name."""

import math

from . import lightmaps, textures as T
from .hands import shadow_shapes
from .layout import *  # noqa: F401,F403 (the layout constants)
from .model import MapRef, Material, TextureJob, dumps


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
    # Uncompressed: the multiplying blend doubles it, and DXT1 has no exact
    # neutral grey (128 comes back as 132, 130, 129, a visible warm patch).
    t_shadow = _tex(s, "Shadow_hands.dds", T.shadow_atlas, (512, shadow_shapes()), "ARGB")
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

    # Shadows and occlusion baked from the built scene (lightmaps.py); the
    # number is the part's texture-coordinate set that lays them out.
    light = lightmaps.texture_jobs(s)

    def L(name, channel):
        return MapRef("Light", light[name], channel)

    def metal(name, maps, tint, power, gloss, metalness=1.0, **kw):
        return M(Material(name, maps, diffuse=(1, 1, 1, 1), ambient=(1, 1, 1, 1),
                          specular=tint, power=power,
                          preview=dict(metal=metalness, gloss=gloss), **kw))

    D = lambda t, ch=0, am=0: MapRef("Diffuse", t, ch, am)
    B = lambda t, ch=0: MapRef("Bump", t, ch)
    metal("Bronze_case", [D(t_gold)], gold, 80, 0.9, metadata=dumps({"finish": "polished gold"}))
    metal("Bronze_bezel", [D(t_bezel), B(t_bezel_n)], gold, 60, 0.7,
          metadata=dumps({"finish": "engraved gold"}))
    metal("Bronze_rim", [D(t_patina), L("WellRim_light.dds", 1)], (0.6, 0.55, 0.4, 1), 25, 0.4, 0.6,
          metadata=dumps({"finish": "patinated bronze"}))
    metal("Bronze_numerals", [D(t_gold)], gold, 90, 0.95)
    metal("Bronze_filigree", [MapRef("DiffuseAlpha", t_fil)], gold, 50, 0.7, alpha_ref=128,
          metadata=dumps({"finish": "pierced gilt scrollwork"}))
    metal("Silver_dial", [D(t_dial), B(t_dial_n)], silver, 30, 0.35, 0.3,
          metadata=dumps({"finish": "silvered guilloche"}))
    metal("Silver_moondisk", [D(t_moon)], silver, 30, 0.5, 0.3)
    metal("W_face_sec 01_W_face01__01", [D(t_sec)], silver, 30, 0.35, 0.3)
    metal("Mechanism_plate", [D(t_plate), B(t_plate_n), L("Plate_light.dds", 1)], gold, 40, 0.55,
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
    # Emissive white: lit or not (the sun and the scene's ambient leave the
    # shadows out), the shadow's colour is its texture.
    M(Material("Shadow_hands", [D(t_shadow)], specular=(0, 0, 0, 1), emissive=(1, 1, 1, 1), power=1,
               metadata=dumps({"blend": "2 x source x destination; grey 128 leaves the colour as it is"}),
               preview=dict(multiply=True)))
    # The terrace answers the sun by 1.25, as the preview's ground does (the
    # preview scales its sun by that much and leaves the albedo as it is).
    M(Material("Stone_terrace", [D(t_stone), MapRef("Diffuse2", t_moss, 1), B(t_stone_n),
                                 L("Terrace_light.dds", 2)],
               diffuse=(1.25, 1.25, 1.25, 1), specular=(0.2, 0.2, 0.2, 1), power=8,
               preview=dict(gloss=0.05, diffuse=(1, 1, 1))))
    M(Material("Stone_well", [D(t_bricks)], specular=(0.1, 0.1, 0.1, 1), power=8, preview=dict(gloss=0.05)))
    # The pebbles' texture multiplied by the material's colour through the
    # diffuse mix effect, as the pack's metadata asks.
    M(Material("Stone_floor", [D(t_peb)], specular=(0.2, 0.2, 0.2, 1), power=10, preview=dict(gloss=0.1),
               metadata=dumps({"diffuseMixMode": "MULTIPLY", "diffuseMixIndex": 0})))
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
