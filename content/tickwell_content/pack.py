"""Turns the scene model into one ScenePack.Scene message (the generated
protobuf classes of Scene.proto): vertex and index data as Direct3D 9
buffers, meshes split to stay within 16-bit indices, triangles wound
clockwise for the front face, matrices row by row."""

import numpy as np

from .model import dumps

D3DFVF_XYZ = 0x002
D3DFVF_NORMAL = 0x010
D3DFVF_TEX1 = 0x100
D3DFVF_TEX2 = 0x200
D3DFVF_TEX3 = 0x300

# Tangent generation may split vertices at texture seams, at most into one
# vertex per triangle corner: a mesh keeps its vertices and its indices
# within the 65,535 a 16-bit index can reach, whatever it splits.
MAX_VERTICES = 40000
MAX_INDICES = 65535


def split_mesh(mesh, limit=MAX_VERTICES):
    """Pieces of a mesh, each with at most limit vertices and MAX_INDICES
    indices (whole triangles, vertices renumbered)."""
    if mesh.nvert <= limit and len(mesh.tri) * 3 <= MAX_INDICES:
        return [mesh]
    pieces = []
    tri = mesh.tri
    start = 0
    per = min(limit, MAX_INDICES) // 3
    while start < len(tri):
        chunk = tri[start:start + per]
        used, inv = np.unique(chunk.ravel(), return_inverse=True)
        from .geom import Mesh
        piece = Mesh(mesh.pos[used], mesh.nrm[used], mesh.uv[used], inv.reshape(-1, 3),
                     None if mesh.uv2 is None else mesh.uv2[used],
                     None if mesh.uv3 is None else mesh.uv3[used])
        pieces.append(piece)
        start += per
    return pieces


def vertex_bytes(mesh):
    """(vertex format, stride, bytes) of a mesh: position, normal and one to
    three texture-coordinate sets, little-endian float32."""
    n = mesh.nrm
    length = np.linalg.norm(n, axis=1, keepdims=True)
    n = np.where(length > 1e-6, n / np.where(length > 1e-6, length, 1.0), np.array([0.0, 0.0, 1.0]))
    cols = [mesh.pos, n, mesh.uv]
    fmt = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1
    if mesh.uv2 is not None:
        cols.append(mesh.uv2)
        fmt = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2
        if mesh.uv3 is not None:
            cols.append(mesh.uv3)
            fmt = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3
    data = np.concatenate(cols, axis=1).astype("<f4")
    return fmt, data.shape[1] * 4, data.tobytes()


def index_bytes(mesh):
    """The triangle list as 16-bit indices, turned to clockwise order (the
    front face under the default culling)."""
    assert mesh.nvert <= 65535
    return mesh.tri[:, [0, 2, 1]].astype("<u2").tobytes()


def _color(msg, c):
    msg.r, msg.g, msg.b, msg.a = (float(v) for v in c)


def _matrix(msg, m):
    del msg.values[:]
    msg.values.extend(float(v) for v in np.asarray(m, np.float64).reshape(16))


def _object_properties(msg, name, parent, matrix, metadata):
    msg.name = name
    if parent:
        msg.parentName = parent
    frame = msg.matrixFrame.add()
    frame.time = 0
    _matrix(frame.matrix, matrix)
    if metadata:
        msg.metadata = metadata


def to_message(pb, scene, images):
    """The Scene message. images: texture name -> (bytes, width, height)."""
    out = pb.Scene()
    for name, job in scene.textures.items():
        img = out.textureImage.add()
        img.name = name
        img.data = images[name][0]
    for mat in scene.materials.values():
        m = out.material.add()
        m.name = mat.name
        _color(m.diffuse, mat.diffuse)
        _color(m.ambient, mat.ambient)
        _color(m.specular, mat.specular)
        _color(m.emissive, mat.emissive)
        m.power = float(mat.power)
        m.twoSided = bool(mat.two_sided)
        if mat.alpha_ref is not None:
            m.alphaRef = int(mat.alpha_ref)
        for ref in mat.maps:
            t = m.textureMap.add()
            t.typeName = ref.type_name
            if ref.address_modes:
                t.addressModes = ref.address_modes
            t.texCoordChannel = ref.channel
            _, w, h = images[ref.texture]
            t.width, t.height = w, h
            t.texture.append(ref.texture)
        if mat.metadata:
            m.metadata = mat.metadata
    stats = {"meshes": 0, "vertices": 0, "triangles": 0, "max_vertices": 0}
    for obj in scene.objects:
        g = out.geomObject.add()
        _object_properties(g.object, obj.name, obj.parent, obj.matrix, obj.metadata)
        if not obj.parts:
            continue
        frame = g.meshFrame.add()
        frame.time = 0
        for mat_name, mesh in obj.parts:
            assert mat_name in scene.materials, mat_name
            for piece in split_mesh(mesh):
                msh = frame.mesh.add()
                msh.materialName = mat_name
                fmt, stride, vb = vertex_bytes(piece)
                msh.vertexFormat = fmt
                msh.numVertices = piece.nvert
                msh.vertices = vb
                msh.numIndices = len(piece.tri) * 3
                msh.indices = index_bytes(piece)
                stats["meshes"] += 1
                stats["vertices"] += piece.nvert
                stats["triangles"] += len(piece.tri)
                stats["max_vertices"] = max(stats["max_vertices"], piece.nvert)
    for light in scene.lights:
        l = out.light.add()
        _object_properties(l.object, light.name, light.parent, light.matrix, None)
        l.type = getattr(pb.Light, light.kind)
        _color(l.diffuse, light.diffuse)
        _color(l.specular, light.specular)
        _color(l.ambient, light.ambient)
        l.excludedObject.extend(light.excluded)
    for cam in scene.cameras:
        c = out.camera.add()
        _object_properties(c.object, cam.name, cam.parent, cam.matrix, cam.metadata)
        _matrix(c.projectionMatrix, cam.projection)
    env = out.environment
    _color(env.ambient, scene.ambient)
    env.ambientExcludedObject.extend(scene.ambient_excluded)
    out.metadata = dumps(scene.metadata)
    return out, stats
