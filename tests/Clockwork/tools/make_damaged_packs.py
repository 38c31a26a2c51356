"""Makes two damaged scene packs from the generated one, for the program
test that checks a damaged built-in pack is refused.

The packs keep only the pack's small top-level records (materials, lights,
cameras, environment), so that the test programs stay small:
  truncated.SSS  ends in the middle of the second material;
  flipped.SSS    is whole, but one bit of the length of the second
                 material's name is flipped, so the name runs past the end
                 of its material.
"""
import argparse
import pathlib
import sys

SMALL_FIELDS = {2, 4, 5, 6}  # material, light, camera, environment
MATERIAL = 2


def read_varint(data, pos):
    value = shift = 0
    while True:
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, pos


def top_level_records(data):
    """(field number, start, payload start, end) of each top-level record."""
    pos = 0
    while pos < len(data):
        start = pos
        key, pos = read_varint(data, pos)
        number, wire = key >> 3, key & 7
        if wire != 2:
            sys.exit("make_damaged_packs: top-level field %d is not length-delimited" % number)
        length, pos = read_varint(data, pos)
        yield number, start, pos, pos + length
        pos += length


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pack", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    data = pathlib.Path(args.pack).read_bytes()

    small = bytearray()
    materials = []
    for number, start, payload, end in top_level_records(data):
        if number in SMALL_FIELDS:
            offset = len(small)
            small += data[start:end]
            if number == MATERIAL:
                materials.append((offset + payload - start, offset + end - start))
    if len(materials) < 2:
        sys.exit("make_damaged_packs: the pack has fewer than two materials")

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

    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    (out / "truncated.SSS").write_bytes(bytes(small[: (payload + end) // 2]))
    (out / "flipped.SSS").write_bytes(bytes(flipped))


if __name__ == "__main__":
    main()
