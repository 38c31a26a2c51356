#!/usr/bin/env python3
"""The build's effect check on small packs: it passes when every material
finds an effect and fails, naming the material, when one does not.

    test_check_effects.py --proto-dir DIR --check SCRIPT --effects DIR --work DIR
"""
import argparse
import json
import os
import subprocess
import sys
import unittest

ARGS = None


def make_pack(path, materials):
    sys.path.insert(0, ARGS.proto_dir)
    import Scene_pb2
    scene = Scene_pb2.Scene()
    for name, maps, metadata in materials:
        m = scene.material.add()
        m.name = name
        for colour in (m.diffuse, m.ambient, m.specular, m.emissive):
            colour.r = colour.g = colour.b = colour.a = 1.0
        m.power = 10.0
        m.twoSided = False
        for map_type in maps:
            t = m.textureMap.add()
            t.typeName = map_type
            t.texCoordChannel = 0
            t.width = t.height = 4
            t.texture.append(name + ".dds")
        if metadata:
            m.metadata = json.dumps(metadata)
    with open(path, "wb") as f:
        f.write(scene.SerializeToString())


def run_check(materials, name):
    pack = os.path.join(ARGS.work, name + ".SSS")
    stamp = os.path.join(ARGS.work, name + ".txt")
    if os.path.exists(stamp):
        os.remove(stamp)
    make_pack(pack, materials)
    result = subprocess.run([sys.executable, "-B", ARGS.check, "--pack", pack, "--proto-dir", ARGS.proto_dir,
                             "--effects", ARGS.effects, "--stamp", stamp], capture_output=True, text=True)
    return result, os.path.exists(stamp)


class EffectCheck(unittest.TestCase):
    def test_every_material_finds_its_effect(self):
        result, stamped = run_check([
            ("Stone", ["Diffuse"], None),
            ("Plant", ["DiffuseAlpha"], None),
            ("Bronze_case", ["Diffuse"], None),  # the renderer adds both cube maps
            ("Pebbles", ["Diffuse"], {"diffuseMixMode": "SCREEN"}),
        ], "good")
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertTrue(stamped)

    def test_a_material_without_an_effect_fails_and_is_named(self):
        result, stamped = run_check([
            ("Stone", ["Diffuse"], None),
            ("Lit_stone", ["Diffuse", "Light"], None),
            ("Bronze_bezel", ["Diffuse", "Bump"], None),
        ], "bad")
        self.assertEqual(1, result.returncode)
        self.assertFalse(stamped)
        self.assertIn('material "Lit_stone" finds no effect "Basic.*" with maps: Diffuse Light', result.stderr)
        self.assertIn('material "Bronze_bezel" finds no effect ".*" with maps: Diffuse Bump Environment Specular',
                      result.stderr)
        self.assertNotIn('"Stone"', result.stderr)
        self.assertIn("2 of 3 materials", result.stderr)

    def test_a_mix_mode_needs_a_mix_effect(self):
        # Its own maps have a plain effect; the metadata sends it to
        # "MatDiffMix.*", which has none for a bump map.
        result, _ = run_check([("Tiles", ["Diffuse", "Bump"], {"diffuseMixMode": "ADD"})], "mix")
        self.assertEqual(1, result.returncode)
        self.assertIn('material "Tiles" finds no effect "MatDiffMix.*" with maps: Diffuse Bump', result.stderr)


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--proto-dir", required=True)
    ap.add_argument("--check", required=True)
    ap.add_argument("--effects", required=True)
    ap.add_argument("--work", required=True)
    ARGS, rest = ap.parse_known_args()
    os.makedirs(ARGS.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
