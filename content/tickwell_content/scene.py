"""The Tickwell scene: a gilt pocket-watch movement with a calendar dial and
a moon phase, lying open on a stone terrace beside a small well, with its
chain running into the water.

Units are tenths of a millimetre (Dummy_meter01 and Dummy_meter02 stand
10,000 units apart), Z is up. Every object that turns (hands, pointers,
the moon disk, wheels, the balance) turns about the z axis of its own frame
through its own origin, so its local matrix is a pure translation."""

from . import movement, site, views, watch
from .layout import SUN_DIR  # noqa: F401 (used by the preview)
from .materials import build_materials  # noqa: F401
from .model import Scene
from .movement import GEAR_NOTES  # noqa: F401 (the tuning snippet)
from .views import VIEWPOINTS  # noqa: F401


def build():
    s = Scene()
    build_materials(s)
    build_objects(s)
    return s


def build_objects(s):
    """Everything but the materials: geometry, cameras and the light."""
    movement.TRAIN.clear()
    watch.build_watch_all(s)
    site.build_surroundings(s)
    views.build_cameras(s)
    views.build_light(s)
    s.metadata = {"generator": "tickwell content generator", "format": 1, "units": "0.1 mm",
                  "up": "z", "scene": "Tickwell"}
