# Precompiled headers. Nearly every source includes the Windows, Direct3D
# and standard library headers, and every test source GoogleTest's; parsing
# them is most of a small source's compile. They are compiled once into one
# header for the libraries and programs and once into one for the test
# programs, and every C++ target of the project uses one of the two
# (tw_use_precompiled_headers, called once every target exists).
#
# A precompiled header serves a source only when the macros it was made with
# are defined alike there, so each is made with the definitions all its users
# share (the project's own, and GoogleTest's for the tests); a user's further
# definitions do not matter unless one of these headers reads them. GCC
# checks this itself (-Winvalid-pch says so when it falls back to the text).
# Test programs are compiled with -Og: what they check is the libraries,
# compiled as they ship; their own code compiles a third faster so.
#
# ccache caches compiles with a precompiled header only when told to ignore
# the date and time macros; that is told to those compiles alone. A target
# with a source that reads __DATE__ or __TIME__ (the build's stamp in the
# log) keeps no precompiled header, so that the cache never hands it the
# object of an earlier build.
option(TICKWELL_PCH "Use precompiled headers" ON)

# What nearly every source includes. A larger header (nlohmann/json.hpp,
# which a quarter of the sources read) costs the other sources more time to
# load than it saves those.
set(TICKWELL_PCH_HEADERS
    <windows.h> <d3d9.h> <d3dx9.h>
    <algorithm> <functional> <map> <memory> <sstream> <string> <unordered_map> <vector>)
set(TICKWELL_TEST_OPTIMIZATION -Og)

if(TICKWELL_PCH)
    set(_pch_source ${CMAKE_BINARY_DIR}/pch/pch.cpp)
    file(CONFIGURE OUTPUT ${_pch_source} CONTENT "// The sources of the precompiled headers.\n")
    add_library(tw_pch STATIC EXCLUDE_FROM_ALL ${_pch_source})
    target_precompile_headers(tw_pch PRIVATE ${TICKWELL_PCH_HEADERS})
    if(TICKWELL_TESTS)
        add_library(tw_pch_test STATIC EXCLUDE_FROM_ALL ${_pch_source})
        target_link_libraries(tw_pch_test PRIVATE GTest::gtest)
        target_compile_options(tw_pch_test PRIVATE ${TICKWELL_TEST_OPTIMIZATION})
        target_precompile_headers(tw_pch_test PRIVATE ${TICKWELL_PCH_HEADERS} <gtest/gtest.h>)
    endif()
    # GCC writes a different precompiled header in every run, and the users'
    # compiles are cached by its bytes: the header itself comes from the
    # compiler cache too, so that a fresh build tree gets the same bytes and
    # its compiles are found in the cache.
    if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
        set_target_properties(tw_pch PROPERTIES
            CXX_COMPILER_LAUNCHER "${CMAKE_CXX_COMPILER_LAUNCHER};sloppiness=pch_defines,time_macros")
        if(TICKWELL_TESTS)
            set_target_properties(tw_pch_test PROPERTIES
                CXX_COMPILER_LAUNCHER "${CMAKE_CXX_COMPILER_LAUNCHER};sloppiness=pch_defines,time_macros")
        endif()
    endif()
endif()

# The C++ targets defined in the folder and the folders under it.
function(_tw_targets_under dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        _tw_targets_under(${sub} sub_targets)
        list(APPEND targets ${sub_targets})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Gives every C++ target of the project its precompiled header and the test
# programs their optimisation level. Generated sources (in the build tree)
# keep their own headers.
function(tw_use_precompiled_headers)
    _tw_targets_under(${CMAKE_SOURCE_DIR} targets)
    foreach(t ${targets})
        get_target_property(type ${t} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
           OR t MATCHES "^tw_pch")
            continue()
        endif()
        get_target_property(source_dir ${t} SOURCE_DIR)
        cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${source_dir}" ours)
        if(NOT ours)
            continue()
        endif()
        get_target_property(sources ${t} SOURCES)
        set(cxx FALSE)
        set(stamped FALSE)
        foreach(source ${sources})
            if(NOT source MATCHES "\\.(cpp|cc|cxx)$" OR source MATCHES "^\\$<")
                continue()
            endif()
            set(cxx TRUE)
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
            if(path MATCHES "^${CMAKE_BINARY_DIR}/")
                set_source_files_properties(${source} TARGET_DIRECTORY ${t} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
            elseif(EXISTS ${path})
                file(STRINGS ${path} stamp REGEX "__DATE__|__TIME__|__TIMESTAMP__" LIMIT_COUNT 1)
                if(stamp)
                    set(stamped TRUE)
                endif()
            endif()
        endforeach()
        if(NOT cxx)
            continue()
        endif()
        get_target_property(libs ${t} LINK_LIBRARIES)
        get_target_property(benchmark ${t} TW_BENCHMARK)
        set(test FALSE)
        if(libs MATCHES "GTest::" AND NOT benchmark)
            set(test TRUE)
            target_compile_options(${t} PRIVATE ${TICKWELL_TEST_OPTIMIZATION})
        endif()
        if(NOT TICKWELL_PCH OR stamped)
            continue()
        endif()
        if(test)
            target_precompile_headers(${t} REUSE_FROM tw_pch_test)
        else()
            target_precompile_headers(${t} REUSE_FROM tw_pch)
        endif()
        if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
            set_target_properties(${t} PROPERTIES
                CXX_COMPILER_LAUNCHER "${CMAKE_CXX_COMPILER_LAUNCHER};sloppiness=pch_defines,time_macros")
        endif()
    endforeach()
endfunction()
