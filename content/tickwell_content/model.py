"""The scene as plain Python data, before it becomes a pack: textures (as
jobs that make their image), materials, geometry objects with their parts,
lights and cameras."""

import json

import numpy as np


class TextureJob:
    """One image of the pack: a module-level function and its arguments
    (so that it can run in a worker process), the DDS format and whether it
    is a normal map or colour image (for the preview)."""

    def __init__(self, name, fn, args, fmt="DXT1", mips=True, index=None):
        self.name = name
        self.fn = fn
        self.args = args
        self.fmt = fmt
        self.mips = mips
        self.index = index  # element of a tuple result


class MapRef:
    def __init__(self, type_name, texture, channel=0, address_modes=0):
        self.type_name = type_name
        self.texture = texture
        self.channel = channel
        self.address_modes = address_modes


class Material:
    def __init__(self, name, maps=(), diffuse=(1, 1, 1, 1), ambient=(1, 1, 1, 1), specular=(0.5, 0.5, 0.5, 1),
                 emissive=(0, 0, 0, 1), power=20.0, two_sided=False, alpha_ref=None, metadata=None,
                 preview=None):
        self.name = name
        self.maps = list(maps)
        self.diffuse = diffuse
        self.ambient = ambient
        self.specular = specular
        self.emissive = emissive
        self.power = power
        self.two_sided = two_sided
        self.alpha_ref = alpha_ref
        self.metadata = metadata
        # how the preview shades it: dict(metal=0..1, gloss=0..1, alpha=1,
        # diffuse=colour in place of the engine's diffuse)
        self.preview = preview or {}


class Object:
    def __init__(self, name, parent=None, matrix=None, parts=(), metadata=None):
        self.name = name
        self.parent = parent
        self.matrix = np.eye(4) if matrix is None else np.asarray(matrix, np.float64)
        self.parts = list(parts)  # (material name, geom.Mesh)
        self.metadata = metadata


class Light:
    def __init__(self, name, matrix, kind="DIRECTIONAL", diffuse=(1, 1, 1, 1), specular=(1, 1, 1, 1),
                 ambient=(0, 0, 0, 1), excluded=(), parent=None):
        self.name = name
        self.matrix = matrix
        self.kind = kind
        self.diffuse = diffuse
        self.specular = specular
        self.ambient = ambient
        self.excluded = list(excluded)
        self.parent = parent


class Camera:
    def __init__(self, name, matrix, projection, parent=None, metadata=None):
        self.name = name
        self.matrix = matrix
        self.projection = projection
        self.parent = parent
        self.metadata = metadata


class Scene:
    def __init__(self):
        self.textures = {}   # name -> TextureJob
        self.materials = {}  # name -> Material (insertion order kept)
        self.objects = []
        self.lights = []
        self.cameras = []
        self.ambient = (0.3, 0.3, 0.3, 1.0)
        self.ambient_excluded = []
        self.metadata = {}
        self.sizes = {}      # texture name -> (width, height), filled when made

    def texture(self, job):
        if job.name not in self.textures:
            self.textures[job.name] = job
        return job.name

    def material(self, mat):
        assert mat.name not in self.materials, mat.name
        self.materials[mat.name] = mat
        return mat.name

    def add(self, obj):
        assert all(o.name != obj.name for o in self.objects), obj.name
        self.objects.append(obj)
        return obj

    def find(self, name):
        for o in self.objects:
            if o.name == name:
                return o
        return None

    def world_matrix(self, name):
        """World matrix of an object, light or camera (world = local x parent
        world)."""
        table = {o.name: (o.matrix, o.parent) for o in self.objects}
        table.update({c.name: (c.matrix, c.parent) for c in self.cameras})
        table.update({l.name: (l.matrix, l.parent) for l in self.lights})
        m, parent = table[name]
        while parent:
            pm, parent2 = table[parent]
            m = m @ pm
            parent = parent2
        return m


def dumps(value):
    """Metadata text: compact JSON with sorted keys (the same bytes in every
    run)."""
    return json.dumps(value, sort_keys=True, separators=(",", ":"))
