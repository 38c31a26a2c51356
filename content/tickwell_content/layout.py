"""Where everything stands. Units are tenths of a millimetre, Z is up. The
watch has its own frame: origin at the centre of the case bottom, which
stands on the terrace."""

import math

import numpy as np

# the watch and its parts (watch frame)
WATCH_POS = (2000.0, -250.0, 120.0)
CASE_R = 1300.0
CASE_IN = 1165.0
Z_PLATE = 140.0
DIAL_C = (-330.0, 240.0)
DIAL_R = 640.0
Z_DIAL = 330.0
SUB_DATE = (-0.48 * DIAL_R, 0.0, 0.22 * DIAL_R)
SUB_DAY = (0.48 * DIAL_R, 0.0, 0.22 * DIAL_R)
MOON_W0 = (0.0, 0.36 * DIAL_R)          # centre of the aperture's base line
MOON_RW = 0.19 * DIAL_R                 # aperture radius
MOON_E = 0.09 * DIAL_R                  # disk centre below the base line
MOON_DISK_R = 0.30 * DIAL_R
MOON_DIST = MOON_E + MOON_RW / 2        # moon centres from the disk centre
MOON_R = MOON_RW / 2 * 0.92
SEC_C = (-440.0, -650.0)
SEC_R = 230.0
Z_SEC = 290.0
L1 = (170.0, 192.0)
L2 = (215.0, 237.0)
L3 = (240.0, 262.0)
Z_BRIDGE = (280.0, 306.0)

# the light comes from the front left, high
SUN_FROM = np.array([-3000.0, -4200.0, 6500.0])
SUN_DIR = -SUN_FROM / np.linalg.norm(SUN_FROM)   # direction the light travels

# the well (world frame)
WELL_C = (-900.0, -300.0)
WELL_R = 1000.0
Z_TERRACE = 120.0
Z_WATER = 50.0
Z_WELL_FLOOR = -300.0


def meshing_centre(a, ra, rb, angle_deg):
    """Centre of a wheel of pitch radius rb meshing with one at a of pitch
    radius ra, in the given direction."""
    t = math.radians(angle_deg)
    return (a[0] + (ra + rb) * math.cos(t), a[1] + (ra + rb) * math.sin(t))


def watch_point(p):
    """A point of the watch's frame in world coordinates."""
    return (p[0] + WATCH_POS[0], p[1] + WATCH_POS[1], p[2] + WATCH_POS[2])
