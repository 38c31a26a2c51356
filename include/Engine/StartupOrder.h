#pragma once
// The program's globals are built before WinMain in one fixed order and
// destroyed in the reverse order at exit. The order is kept with GCC's
// init_priority, which holds across translation units and static libraries:
// a global declared with TW_STARTUP(row) is constructed after every global of
// a lower row and destroyed before it. Globals without a row are built after
// all of these.
//
// Singletons and caches come first so that they are destroyed after the log
// objects; whatever they might log while being destroyed is dropped (see
// CLogFile), never written to a destroyed object.

#define TW_STARTUP(row) __attribute__((init_priority(1000 + (row))))

enum EStartupRow
{
    STARTUP_VERTEX_BUFFER_MANAGER = 1,
    STARTUP_INDEX_BUFFER_MANAGER = 2,
    STARTUP_LOCALIZATION = 3,
    STARTUP_CRASH_APP_TITLE = 4,
    STARTUP_AUTORUN_VALUE_NAME = 5,
    STARTUP_LANGUAGE_TAG = 6,
    STARTUP_MESSAGE_LIST = 7,
    STARTUP_DEBUG_INFO = 8,
    STARTUP_UNUSED_VECTORS = 9,
    STARTUP_DEPTH_SURFACE_CACHE = 10,
    STARTUP_RESOURCE_MANAGER = 11,
    STARTUP_RENDER_STATE_MANAGER = 12,
    STARTUP_BLUR_OFFSETS = 13,
    STARTUP_EFFECT_MANAGER = 14,
    STARTUP_MAIN_STORAGE = 15,
    STARTUP_TUNING_GRAMMAR_ERROR = 16,
    STARTUP_CONTROLLED_CAMERA = 17,
    STARTUP_DIRECTINPUT = 18,
    STARTUP_DIRECTINPUT_MOUSE = 19,
    STARTUP_FONT_HOLDER = 20,
    STARTUP_EXTERN_LOG = 21,
    STARTUP_LOG = 22,
    STARTUP_MATERIAL_MAP = 23,
    STARTUP_TEXTURE_MAP_CACHE = 24,
    STARTUP_SOUND_OBJECTS = 25,
    STARTUP_FAST_SQRT = 26,
    STARTUP_EFFECT_SEQUENCE = 27,
    STARTUP_RENDER_TIME_QUERIES = 28,
    STARTUP_LUA_MISSING_NAMES = 29,
    STARTUP_LUA_SOURCE_NAME = 30,
    STARTUP_LUA_REQUIRE_PATTERNS = 31,
    STARTUP_LUA_REQUIRE_TRIED = 32,
    STARTUP_LUA_OUTPUT = 33,
    STARTUP_SCENE_PACK_TYPES = 34,
};
