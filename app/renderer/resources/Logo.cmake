# The loading screen's logo (resource 104), drawn at build time by our own
# script from the build root's DejaVu fonts. Included by the renderer's
# CMakeLists and by tests that load the built-in logo; the properties tell
# the resource script where the picture is and what builds it.
if(NOT TARGET logo)
    find_program(PYTHON3 python3 REQUIRED NO_CMAKE_FIND_ROOT_PATH)
    set(logo_dir ${CMAKE_BINARY_DIR}/content/logo)
    set(logo_script ${CMAKE_CURRENT_LIST_DIR}/logo/make_logo.py)
    add_custom_command(
        OUTPUT ${logo_dir}/logo.jpg
        COMMAND ${PYTHON3} -B ${logo_script} --out ${logo_dir}/logo.jpg --size 480
        DEPENDS ${logo_script}
        COMMENT "Drawing the loading-screen logo"
        VERBATIM)
    add_custom_target(logo ALL DEPENDS ${logo_dir}/logo.jpg)
    set(TICKWELL_LOGO_DIR ${logo_dir} CACHE INTERNAL "Folder of the generated logo")
    set(TICKWELL_LOGO ${logo_dir}/logo.jpg CACHE INTERNAL "The loading-screen logo, 480 x 480 JPEG")
    set_property(GLOBAL APPEND PROPERTY TICKWELL_RC_INCLUDE_DIRS ${logo_dir})
    set_property(GLOBAL APPEND PROPERTY TICKWELL_RC_DEPENDS ${logo_dir}/logo.jpg)
    set_property(GLOBAL APPEND PROPERTY TICKWELL_RC_TARGETS logo)
endif()
