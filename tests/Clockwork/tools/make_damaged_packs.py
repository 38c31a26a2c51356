"""Makes the bad scene packs of the program test that checks the renderer
refuses a pack it cannot make a screensaver from, from the generated pack.

The packs keep only the pack's small top-level records (materials, lights,
cameras, environment) and, where they hold geometry, the objects the program
looks up by name, so that they stay small:
  truncated.SSS  ends in the middle of the second material;
  flipped.SSS    is whole, but one bit of the length of the second
                 material's name is flipped, so the name runs past the end
                 of its material;
  empty.SSS      holds no byte at all;
  damaged.SSS    holds everything the program looks up, but the first index
                 of the first mesh of each object of DAMAGED is 65535, past
                 its vertex count: the pack parses, those records cannot be
                 built;
  lacking.SSS    parses and builds, but LACKING is left out of it.
"""
import argparse
import pathlib
import sys

SMALL_FIELDS = {2, 4, 5, 6}  # material, light, camera, environment
MATERIAL, GEOM_OBJECT, LIGHT, CAMERA = 2, 3, 4, 5

# The geometry objects the program looks up by name: the clock's hands,
# pointers and moon disk, the first viewpoint's target and the water.
NEEDED_OBJECTS = {
    "Arrow_hour01", "Arrow_min01", "Arrow_sec01", "Arrow_data01", "Arrow_day01",
    "Arrow_hour01shadow", "Arrow_min01shadow", "Arrow_sec_shadow01", "W_moondisk01",
    "Camera_dummy01_01", "Water01",
}
DAMAGED = ("Arrow_min01", "W_moondisk01")
LACKING = {"Arrow_sec01", "Water01", "Camera01_01", "Water 01"}


def read_varint(data, pos):
    value = shift = 0
    while True:
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, pos


def fields(data, start=0, end=None):
    """(field number, wire type, value start, value end) of each field of
    the message in data[start:end]; a varint's value is its bytes."""
    pos = start
    end = len(data) if end is None else end
    while pos < end:
        key, pos = read_varint(data, pos)
        number, wire = key >> 3, key & 7
        if wire == 0:
            _, after = read_varint(data, pos)
        elif wire == 1:
            after = pos + 8
        elif wire == 5:
            after = pos + 4
        elif wire == 2:
            length, pos = read_varint(data, pos)
            after = pos + length
        else:
            sys.exit("make_damaged_packs: wire type %d in the pack" % wire)
        yield number, wire, pos, after
        pos = after


def first(data, start, end, number):
    for n, _, value, after in fields(data, start, end):
        if n == number:
            return value, after
    return None


def record_name(number, data, payload, end):
    """The name of a material, light, geometry object or camera record (the
    material's field 1, the others' object's field 1); None for others."""
    if number not in (MATERIAL, GEOM_OBJECT, LIGHT, CAMERA):
        return None
    found = first(data, payload, end, 1)
    if found is None:
        return None
    if number != MATERIAL:
        found = first(data, found[0], found[1], 1)
        if found is None:
            return None
    return data[found[0]:found[1]].decode("utf-8", "replace")


def top_level_records(data):
    """(field number, start, payload start, end) of each top-level record."""
    pos = 0
    for number, wire, payload, end in fields(data):
        if wire != 2:
            sys.exit("make_damaged_packs: top-level field %d is not length-delimited" % number)
        yield number, pos, payload, end
        pos = end


def damage_first_index(record, payload):
    """Sets the first index of the first mesh of a whole GeomObject record
    (its payload from that offset on) to 65535; the record keeps its
    length."""
    frame = first(record, payload, len(record), 3)
    mesh = frame and first(record, frame[0], frame[1], 2)
    if not mesh:
        sys.exit("make_damaged_packs: an object to damage has no mesh")
    vertices = first(record, mesh[0], mesh[1], 3)
    indices = first(record, mesh[0], mesh[1], 6)
    count, _ = read_varint(record, vertices[0])
    if indices is None or indices[1] - indices[0] < 2 or count > 0xFFFF:
        sys.exit("make_damaged_packs: an object to damage has no index to put past its vertices")
    record[indices[0]] = record[indices[0] + 1] = 0xFF


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pack", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    data = pathlib.Path(args.pack).read_bytes()

    small = bytearray()
    materials = []
    needed = []  # (field number, name, start, payload start, end) of the records the program needs
    for number, start, payload, end in top_level_records(data):
        name = record_name(number, data, payload, end)
        if number in SMALL_FIELDS:
            offset = len(small)
            small += data[start:end]
            if number == MATERIAL:
                materials.append((offset + payload - start, offset + end - start))
        if number in SMALL_FIELDS or (number == GEOM_OBJECT and name in NEEDED_OBJECTS):
            needed.append((number, name, start, payload, end))
    if len(materials) < 2:
        sys.exit("make_damaged_packs: the pack has fewer than two materials")
    names = {name for _, name, _, _, _ in needed}
    for name in NEEDED_OBJECTS | LACKING:
        if name not in names:
            sys.exit("make_damaged_packs: the pack has no record named %s" % name)

    payload, end = materials[1]
    # The material's first field is its name (key 0x0A) with a one-byte
    # length; setting the length's continuation bit makes the first letter of
    # the name part of the length.
    if small[payload] != 0x0A or small[payload + 1] & 0x80 or small[payload + 2] == 0:
        sys.exit("make_damaged_packs: the second material does not start with a short name")
    flipped = bytearray(small)
    flipped[payload + 1] ^= 0x80
    if (flipped[payload + 1] & 0x7F) + (flipped[payload + 2] << 7) <= end - payload - 3:
        sys.exit("make_damaged_packs: the flipped length would still fit its material")

    damaged = bytearray()
    lacking = bytearray()
    for number, name, start, record_payload, record_end in needed:
        record = bytearray(data[start:record_end])
        if number == GEOM_OBJECT and name in DAMAGED:
            damage_first_index(record, record_payload - start)
        damaged += record
        if name not in LACKING:
            lacking += data[start:record_end]

    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    (out / "truncated.SSS").write_bytes(bytes(small[: (payload + end) // 2]))
    (out / "flipped.SSS").write_bytes(bytes(flipped))
    (out / "empty.SSS").write_bytes(b"")
    (out / "damaged.SSS").write_bytes(bytes(damaged))
    (out / "lacking.SSS").write_bytes(bytes(lacking))


if __name__ == "__main__":
    main()
