# The ambient loop (201), the clock ticks (202) and the built-in music (200),
# synthesised at build time by our own script into Ogg Vorbis files. Included
# by the renderer's CMakeLists and by tests that play the built-in sounds;
# the properties tell the resource script where the files are and what
# builds them. The files are made again only when the script changes.
if(NOT TARGET sounds)
    find_program(PYTHON3 python3 REQUIRED NO_CMAKE_FIND_ROOT_PATH)
    find_program(OGGENC oggenc REQUIRED NO_CMAKE_FIND_ROOT_PATH)
    set(sounds_dir ${CMAKE_BINARY_DIR}/content/sounds)
    set(sounds_script ${TICKWELL_ROOT}/content/sounds/make_sounds.py)
    set(sounds_files
        ${sounds_dir}/MRV2-2009-05-26.ogg
        ${sounds_dir}/MRV2-ambient2.ogg
        ${sounds_dir}/MRV2-clockticks2.ogg)
    tw_cached_command(from_cache NAME sounds INPUTS ${sounds_script} OUTPUTS ${sounds_files})
    add_custom_command(
        OUTPUT ${sounds_files}
        COMMAND ${from_cache} ${PYTHON3} -B ${sounds_script} --out ${sounds_dir} --oggenc ${OGGENC}
        DEPENDS ${sounds_script}
        COMMENT "Synthesising the ambience, the clock ticks and the music box"
        VERBATIM)
    add_custom_target(sounds ALL DEPENDS ${sounds_files})
    set(TICKWELL_SOUNDS_DIR ${sounds_dir} CACHE INTERNAL "Folder of the generated sounds")
    set_property(GLOBAL APPEND PROPERTY TICKWELL_RC_INCLUDE_DIRS ${sounds_dir})
    set_property(GLOBAL APPEND PROPERTY TICKWELL_RC_DEPENDS ${sounds_files})
    set_property(GLOBAL APPEND PROPERTY TICKWELL_RC_TARGETS sounds)
endif()
