"""DDS files written without D3DX (which cannot save DDS under Wine): DXT1
and DXT5 block compression, uncompressed A8R8G8B8, full mip chains and cube
maps. Images come in as (H, W, 4) uint8 RGBA arrays. Everything is
vectorised over the blocks and deterministic."""

import struct

import numpy as np

DDSD_CAPS, DDSD_HEIGHT, DDSD_WIDTH, DDSD_PITCH = 0x1, 0x2, 0x4, 0x8
DDSD_PIXELFORMAT, DDSD_MIPMAPCOUNT, DDSD_LINEARSIZE = 0x1000, 0x20000, 0x80000
DDPF_ALPHAPIXELS, DDPF_FOURCC, DDPF_RGB = 0x1, 0x4, 0x40
DDSCAPS_COMPLEX, DDSCAPS_TEXTURE, DDSCAPS_MIPMAP = 0x8, 0x1000, 0x400000
DDSCAPS2_CUBEMAP, DDSCAPS2_ALLFACES = 0x200, 0xFC00


def mip_chain(img):
    """The image and its box-filtered halvings down to 1x1, as uint8."""
    levels = [img]
    cur = img.astype(np.float32)
    while cur.shape[0] > 1 or cur.shape[1] > 1:
        h, w = cur.shape[:2]
        if h > 1:
            cur = 0.5 * (cur[0::2] + cur[1::2])
        if w > 1:
            cur = 0.5 * (cur[:, 0::2] + cur[:, 1::2])
        levels.append(np.clip(cur + 0.5, 0, 255).astype(np.uint8))
    return levels


def _blocks(img):
    """(H, W, C) -> (B, 16, C) blocks of 4x4, padding small images by
    repeating their edge."""
    h, w, c = img.shape
    ph, pw = max(4, (h + 3) // 4 * 4), max(4, (w + 3) // 4 * 4)
    if (ph, pw) != (h, w):
        img = np.pad(img, ((0, ph - h), (0, pw - w), (0, 0)), mode="edge")
    b = img.reshape(ph // 4, 4, pw // 4, 4, c).transpose(0, 2, 1, 3, 4)
    return b.reshape(-1, 16, c)


def _to565(c):
    c = np.clip(np.rint(c), 0, 255).astype(np.int32)
    return ((c[..., 0] * 31 + 127) // 255 << 11) | ((c[..., 1] * 63 + 127) // 255 << 5) | \
        ((c[..., 2] * 31 + 127) // 255)


def _from565(v):
    r = (v >> 11) & 31
    g = (v >> 5) & 63
    b = v & 31
    return np.stack([(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 3)], -1).astype(np.float32)


def _color_blocks(rgb):
    """DXT colour blocks (always four-colour mode) of (B, 16, 3) pixels."""
    px = rgb.astype(np.float32)
    mean = px.mean(axis=1, keepdims=True)
    d = px - mean
    r, g, b = d[:, :, 0], d[:, :, 1], d[:, :, 2]
    crr, cgg, cbb = (r * r).sum(1), (g * g).sum(1), (b * b).sum(1)
    crg, crb, cgb = (r * g).sum(1), (r * b).sum(1), (g * b).sum(1)
    ax, ay, az = np.ones(len(px), np.float32), np.ones(len(px), np.float32), np.ones(len(px), np.float32)
    for _ in range(4):
        ax, ay, az = (crr * ax + crg * ay + crb * az, crg * ax + cgg * ay + cgb * az,
                      crb * ax + cgb * ay + cbb * az)
        n = np.maximum(np.sqrt(ax * ax + ay * ay + az * az), 1e-6)
        ax, ay, az = ax / n, ay / n, az / n
    axis = np.stack([ax, ay, az], 1)
    t = r * ax[:, None] + g * ay[:, None] + b * az[:, None]
    tmin, tmax = t.min(axis=1), t.max(axis=1)
    e0 = mean[:, 0] + tmax[:, None] * axis
    e1 = mean[:, 0] + tmin[:, None] * axis
    c0, c1 = _to565(e0), _to565(e1)
    swap = c0 < c1
    c0, c1 = np.where(swap, c1, c0), np.where(swap, c0, c1)
    # c0 == c1 would select the three-colour mode: nudge c1 down
    eq = c0 == c1
    c1 = np.where(eq & (c0 > 0), c0 - 1, c1)
    c0 = np.where(eq & (c0 == 0), 1, c0)
    p0, p1 = _from565(c0), _from565(c1)
    # Nearest of the four palette colours, which lie evenly on the line from
    # p1 to p0: project onto that line.
    axis2 = p0 - p1
    den = np.maximum((axis2 * axis2).sum(-1), 1e-6)
    q1 = px - p1[:, None, :]
    t = (q1[:, :, 0] * axis2[:, None, 0] + q1[:, :, 1] * axis2[:, None, 1] +
         q1[:, :, 2] * axis2[:, None, 2]) / den[:, None]
    q = np.clip(np.rint(t * 3), 0, 3).astype(np.int64)  # 0 = p1 ... 3 = p0
    idx = np.array([1, 3, 2, 0], np.uint32)[q]
    bits = (idx << (2 * np.arange(16, dtype=np.uint32))[None, :]).sum(axis=1).astype(np.uint32)
    out = np.zeros((len(px), 8), np.uint8)
    out[:, 0:2] = c0.astype("<u2").view(np.uint8).reshape(-1, 2)
    out[:, 2:4] = c1.astype("<u2").view(np.uint8).reshape(-1, 2)
    out[:, 4:8] = bits.astype("<u4").view(np.uint8).reshape(-1, 4)
    return out


def _alpha_blocks(a):
    """DXT5 alpha blocks (eight-value mode) of (B, 16) alphas."""
    a = a.astype(np.int32)
    hi, lo = a.max(axis=1), a.min(axis=1)
    flat = hi == lo
    a0 = hi
    a1 = np.where(flat, hi, lo)
    span = np.maximum(a0 - a1, 1)
    k = np.rint((a0[:, None] - a) * 7.0 / span[:, None]).astype(np.int64)
    k = np.clip(k, 0, 7)
    code = np.where(k == 0, 0, np.where(k == 7, 1, k + 1))
    code = np.where(flat[:, None], 0, code).astype(np.uint64)
    bits = (code << (3 * np.arange(16, dtype=np.uint64))[None, :]).sum(axis=1).astype(np.uint64)
    out = np.zeros((len(a), 8), np.uint8)
    out[:, 0] = a0
    out[:, 1] = a1
    b8 = bits.astype("<u8").view(np.uint8).reshape(-1, 8)
    out[:, 2:8] = b8[:, 0:6]
    return out


def compress(img, fmt):
    """One level: bytes of the DXT1 or DXT5 blocks, or BGRA pixels."""
    if fmt == "ARGB":
        bgra = img[..., [2, 1, 0, 3]]
        return np.ascontiguousarray(bgra).tobytes()
    blocks = _blocks(img)
    col = _color_blocks(blocks[:, :, :3])
    if fmt == "DXT1":
        return col.tobytes()
    alp = _alpha_blocks(blocks[:, :, 3])
    return np.concatenate([alp, col], axis=1).tobytes()


def _header(w, h, mips, fmt, cube=False):
    flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT
    if fmt == "ARGB":
        flags |= DDSD_PITCH
        pitch = w * 4
        pf = struct.pack("<II4sIIIII", 32, DDPF_RGB | DDPF_ALPHAPIXELS, b"\0\0\0\0", 32,
                         0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    else:
        flags |= DDSD_LINEARSIZE
        bs = 8 if fmt == "DXT1" else 16
        pitch = max(1, (w + 3) // 4) * max(1, (h + 3) // 4) * bs
        pf = struct.pack("<II4sIIIII", 32, DDPF_FOURCC, fmt.encode(), 0, 0, 0, 0, 0)
    caps = DDSCAPS_TEXTURE | (DDSCAPS_MIPMAP | DDSCAPS_COMPLEX if mips > 1 else 0)
    caps2 = 0
    if cube:
        caps |= DDSCAPS_COMPLEX
        caps2 = DDSCAPS2_CUBEMAP | DDSCAPS2_ALLFACES
    head = struct.pack("<4sIIIIIII", b"DDS ", 124, flags, h, w, pitch, 0, mips)
    head += b"\0" * 44 + pf + struct.pack("<IIIII", caps, caps2, 0, 0, 0)
    assert len(head) == 128
    return head


def dds(img, fmt="DXT1", mips=True):
    """A complete DDS file of one 2-D texture."""
    levels = mip_chain(img) if mips else [img]
    h, w = img.shape[:2]
    return _header(w, h, len(levels), fmt) + b"".join(compress(l, fmt) for l in levels)


def dds_cube(faces, fmt="DXT1", mips=True):
    """A DDS cube map; faces in the order +X, -X, +Y, -Y, +Z, -Z."""
    assert len(faces) == 6
    size = faces[0].shape[0]
    chains = [mip_chain(f) if mips else [f] for f in faces]
    body = b"".join(compress(l, fmt) for chain in chains for l in chain)
    return _header(size, size, len(chains[0]), fmt, cube=True) + body


