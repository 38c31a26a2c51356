#!/usr/bin/env python3
"""Checks at build time that every material of the scene pack finds an effect.

A material draws with the first effect whose name fully matches its effect
pattern (tried first with the material set's prefix "MV.") and whose
condition names exactly the maps the material has. The pattern and the maps
the renderer adds are those its scene set-up gives each material (the rules
below follow app/renderer/SceneSetup.cpp, SceneSetupWater.cpp and the
material's metadata). A material that finds none would be drawn by nothing,
so the build stops and names it.

    check_effects.py --pack tickwell.SSS --proto-dir DIR --effects DIR [--stamp FILE]
"""
import argparse
import json
import os
import re
import sys

MATERIAL_SET = "MV"
GROUPS = ("Bronze", "Silver", "Mechanism", "Keys", "Coin", "Hand", "Lid", "Chain")
# The pack's map types in slot order, with the condition name each asks for.
SLOTS = (("Diffuse", "Diffuse"), ("Diffuse2", "Diffuse2"), ("Diffuse3", "Diffuse3"), ("Bump", "Bump"),
         ("Environment", "Environment"), ("Alpha", "Alpha"), ("Light", "Light"), ("DiffuseAlpha", "Diffuse"),
         ("EnvAlpha", "EnvironmentAlpha"), ("Projection", "Projection"), ("Specular", "Specular"))


def read_effects(folder):
    """(name, condition names, file name) of every effect description."""
    effects = []
    for file_name in sorted(os.listdir(folder)):
        if not file_name.lower().endswith(".xml"):
            continue
        with open(os.path.join(folder, file_name), encoding="utf-8", errors="replace") as f:
            text = f.read()
        name = re.search(r"<Name>([^<]*)</Name>", text)
        condition = re.search(r"<Condition>(.*?)</Condition>", text, re.S)
        textures = re.findall(r"<Texture>([^<]*)</Texture>", condition.group(1)) if condition else []
        effects.append((name.group(1).strip() if name else "", [t.strip() for t in textures], file_name))
    return effects


def find_effect(effects, maps, pattern):
    for expression in (re.escape(MATERIAL_SET + ".") + pattern, pattern):
        for name, condition, file_name in effects:
            if (len(condition) == len(maps) and all(m in condition for m in maps)
                    and re.fullmatch(expression, name)):
                return file_name
    return None


def group_of(name):
    if "glass" in name or "Glass" in name:
        return "Glass"
    return next((g for g in GROUPS if name.startswith(g)), "")


def choices(name, map_types, metadata):
    """The (pattern, maps) of the material's effect and, for a per-light
    material, of its ambient effect, as the renderer sets them up."""
    present = set(map_types)
    group = group_of(name)
    pattern = "Basic.*"
    ambient = None
    if name == "Water 01":
        present = (present | {"Diffuse", "Environment", "Projection", "Specular"}) - {"Bump", "Light"}
        pattern = "MoravelWater"
    elif name.startswith("Snail") or name.startswith("Shell"):
        pattern, ambient = "OmniPass.*", "OmniAmbient"
    elif group:
        present |= {"Environment", "Specular"}
        pattern = "WindowGlass" if group == "Glass" else ".*"
    if "Diffuse2" in present and not pattern.startswith("MultiMaterial"):
        pattern = "MultiMaterial_C.*" if name.startswith("Vert") else "MultiMaterial_Z.*"
    if isinstance(metadata, dict) and "diffuseMixMode" in metadata:
        pattern = "MatDiffMix.*"
    maps = [condition for slot, condition in SLOTS if slot in present]
    result = [(pattern, maps)]
    if ambient:
        # The ambient pass asks for the diffuse and light maps, and for the
        # environment's only with an environment map.
        ambient_maps = [m for m in ("Diffuse", "Light") if m in maps]
        if "Environment" in maps:
            ambient_maps += [m for m in ("Environment", "Bump", "EnvironmentAlpha") if m in maps]
        result.append((ambient, ambient_maps))
    return result


def check(materials, effects):
    """materials: (name, map type names, metadata text). The faults found."""
    faults = []
    for name, map_types, metadata_text in materials:
        try:
            metadata = json.loads(metadata_text) if metadata_text else None
        except ValueError:
            metadata = None
        for pattern, maps in choices(name, map_types, metadata):
            if not find_effect(effects, maps, pattern):
                faults.append('material "%s" finds no effect "%s" with maps: %s' % (name, pattern, " ".join(maps)))
    return faults


def read_pack(pack, proto_dir):
    sys.path.insert(0, proto_dir)
    import Scene_pb2  # noqa: E402 (generated into the build tree)
    scene = Scene_pb2.Scene()
    with open(pack, "rb") as f:
        scene.ParseFromString(f.read())
    return [(m.name, [t.typeName for t in m.textureMap], m.metadata) for m in scene.material]


def main(argv=None):
    ap = argparse.ArgumentParser(description="Checks that every material of the scene pack finds an effect")
    ap.add_argument("--pack", required=True)
    ap.add_argument("--proto-dir", required=True)
    ap.add_argument("--effects", required=True)
    ap.add_argument("--stamp")
    a = ap.parse_args(argv)
    materials = read_pack(a.pack, a.proto_dir)
    faults = check(materials, read_effects(a.effects))
    for fault in faults:
        print("check_effects: %s" % fault, file=sys.stderr)
    if faults:
        print("check_effects: %d of %d materials of %s find no effect" % (len(faults), len(materials), a.pack),
              file=sys.stderr)
        return 1
    if a.stamp:
        with open(a.stamp, "w") as f:
            f.write("%d materials, each finds its effect\n" % len(materials))
    return 0


if __name__ == "__main__":
    sys.exit(main())
