#!/usr/bin/env python3
"""Runs a build step whose outputs are made only from the files it is given,
or copies them from the cache when an earlier build made them from the same
files with the same tools (the content generator writes the same bytes in
every run, so a fresh clone need not spend minutes making them again).

  cached_outputs.py --cache DIR [--salt TEXT]... --inputs FILE... --outputs FILE... -- COMMAND...

The key is the salt texts (tool versions) and the names and contents of the
inputs. The cache keeps the last few keys of each folder; a failed step
stores nothing. Without --cache the step simply runs.
"""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

KEEP = 3


def key_of(salts, inputs):
    digest = hashlib.sha256()
    for salt in salts:
        digest.update(b"salt\0" + salt.encode() + b"\0")
    for path in inputs:
        digest.update(b"file\0" + os.path.basename(path).encode() + b"\0")
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
    return digest.hexdigest()[:24]


def restore(entry, outputs):
    if not os.path.isfile(os.path.join(entry, ".complete")):
        return False
    for output in outputs:
        if not os.path.isfile(os.path.join(entry, os.path.basename(output))):
            return False
    for output in outputs:
        os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
        shutil.copyfile(os.path.join(entry, os.path.basename(output)), output)
    os.utime(entry)  # the most recently used entries are the ones kept
    return True


def store(cache, entry, outputs):
    os.makedirs(cache, exist_ok=True)
    work = tempfile.mkdtemp(prefix=".new-", dir=cache)
    try:
        for output in outputs:
            shutil.copyfile(output, os.path.join(work, os.path.basename(output)))
        open(os.path.join(work, ".complete"), "w").close()
        os.rename(work, entry)
    except OSError:
        # Another build stored the same key meanwhile, or the disk is full:
        # the outputs are made either way.
        shutil.rmtree(work, ignore_errors=True)
        return
    entries = sorted((os.path.join(cache, e) for e in os.listdir(cache) if not e.startswith(".")),
                     key=os.path.getmtime, reverse=True)
    for old in entries[KEEP:]:
        shutil.rmtree(old, ignore_errors=True)


def main():
    if "--" not in sys.argv:
        sys.exit("usage: cached_outputs.py --cache DIR --inputs ... --outputs ... -- COMMAND...")
    split = sys.argv.index("--")
    parser = argparse.ArgumentParser()
    parser.add_argument("--cache", default="")
    parser.add_argument("--salt", action="append", default=[])
    parser.add_argument("--inputs", nargs="+", required=True)
    parser.add_argument("--outputs", nargs="+", required=True)
    args = parser.parse_args(sys.argv[1:split])
    command = sys.argv[split + 1:]
    if len({os.path.basename(o) for o in args.outputs}) != len(args.outputs):
        sys.exit("cached_outputs.py: the outputs need names of their own")

    entry = None
    if args.cache:
        entry = os.path.join(args.cache, key_of(args.salt, args.inputs))
        try:
            if restore(entry, args.outputs):
                print(f"cached_outputs.py: taken from {entry}")
                return 0
        except OSError as error:
            print(f"cached_outputs.py: {entry} unusable ({error}); making the outputs", file=sys.stderr)
    code = subprocess.call(command)
    if code == 0 and entry:
        store(args.cache, entry, args.outputs)
    return code


if __name__ == "__main__":
    sys.exit(main())
