#!/usr/bin/env python3
"""X display helpers of the run script. Runs inside the root.

  xdisplay.py check DISPLAY       exit 0 when the X server of DISPLAY accepts
                                  a connection (with the cookie xauth knows)
  xdisplay.py snapshot XWD PNG    the frame buffer a virtual display keeps in
                                  an XWD file (Xvfb -fbdir) saved as a PNG
"""
import os
import re
import socket
import struct
import subprocess
import sys


def cookie(display):
    """(name, data) of the display's MIT-MAGIC-COOKIE-1 entry, or empty."""
    try:
        out = subprocess.run(["xauth", "list", display], capture_output=True, text=True, timeout=5).stdout
    except (OSError, subprocess.SubprocessError):
        return b"", b""
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] == "MIT-MAGIC-COOKIE-1":
            return parts[1].encode(), bytes.fromhex(parts[2])
    return b"", b""


def padded(data):
    return data + b"\0" * (-len(data) % 4)


def check(display):
    match = re.match(r"^([^:]*):(\d+)(\.\d+)?$", display)
    if not match:
        return False
    host, number = match.group(1), int(match.group(2))
    try:
        if host in ("", "unix"):
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.settimeout(5)
            sock.connect("/tmp/.X11-unix/X%d" % number)
        else:
            sock = socket.create_connection((host, 6000 + number), timeout=5)
        name, data = cookie(display)
        # The connection set-up of the X protocol, little-endian, version 11.0.
        request = struct.pack("<BxHHHHxx", ord("l"), 11, 0, len(name), len(data)) + padded(name) + padded(data)
        sock.sendall(request)
        reply = sock.recv(8)
        sock.close()
        return reply[:1] == b"\x01"
    except OSError:
        return False


def snapshot(xwd_path, png_path):
    import numpy
    from PIL import Image

    with open(xwd_path, "rb") as f:
        data = f.read()
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
    red_mask, colours = header[14], header[19]
    if bits_per_pixel != 32:
        sys.exit("xdisplay: %d bits a pixel is not read" % bits_per_pixel)
    start = header_size + colours * 12
    rows = numpy.frombuffer(data, dtype=numpy.uint8, count=bytes_per_line * height, offset=start)
    pixels = rows.reshape(height, bytes_per_line)[:, : width * 4].reshape(height, width, 4)
    if byte_order == 0:  # least significant byte first: B, G, R, X
        pixels = pixels[:, :, ::-1]
    # now X, R, G, B (red in the third byte from the low end)
    rgb = pixels[:, :, 1:4] if red_mask == 0xFF0000 else pixels[:, :, 3:0:-1]
    temporary = png_path + ".part"
    Image.fromarray(numpy.ascontiguousarray(rgb), "RGB").save(temporary, "PNG")
    os.replace(temporary, png_path)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "check":
        sys.exit(0 if check(sys.argv[2]) else 1)
    if len(sys.argv) == 4 and sys.argv[1] == "snapshot":
        snapshot(sys.argv[2], sys.argv[3])
        return
    sys.exit(__doc__)


if __name__ == "__main__":
    main()
