# GoogleTest programs run through CTest; the cross-compiling emulator
# (scripts/wine-run.sh) starts each under Wine in a sandbox of its own
# (scripts/sandbox.sh): its own Wine prefix and server, display and sound
# device, so that no test depends on which tests run beside it.
option(TICKWELL_TESTS "Build the tests" ON)
if(TICKWELL_TESTS)
    enable_testing()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    foreach(t gtest gtest_main gmock gmock_main)
        target_compile_options(${t} PRIVATE -w)
    endforeach()
endif()

# tw_add_test(name SOURCES ... [LIBS ...] [TIMEOUT s] [LABELS ...] [ENV VAR=value ...])
# One CTest entry per program; each runs in its own folder under testrun/.
function(tw_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${TICKWELL_ROOT}/tests/common)
    set(dir ${CMAKE_BINARY_DIR}/testrun/${name})
    file(MAKE_DIRECTORY ${dir})
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${dir})
    # Time-outs end a test that has hung; a test made slow by a loaded
    # machine must not meet them.
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 1800)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
    set_property(TEST ${name} PROPERTY ENVIRONMENT TW_GTEST_RESULT=${dir}/gtest-result.xml ${T_ENV})
endfunction()

# A program that is not a test itself (benchmarks, helpers that tests start).
function(tw_add_tool name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS})
endfunction()

# tw_add_benchmark(name SOURCES ... [LIBS ...] [ARGS ...] [DATA files...])
# A program that measures and prints figures; it is not a test (CTest does
# not run it). It lands in benchmarks/ with the files it reads, and the
# benchmark run (scripts/benchmarks.sh) starts it there with ARGS. It ends
# with a non-zero code when its figures show a wrong result.
function(tw_add_benchmark name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS;ARGS;DATA" ${ARGN})
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS})
    target_include_directories(${name} PRIVATE ${TICKWELL_ROOT}/tests/common)
    set(dir ${CMAKE_BINARY_DIR}/benchmarks)
    file(MAKE_DIRECTORY ${dir})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir} EXCLUDE_FROM_ALL ON TW_BENCHMARK ON)
    foreach(file ${B_DATA})
        get_filename_component(file_name ${file} NAME)
        file(CREATE_LINK ${file} ${dir}/${file_name} SYMBOLIC)
    endforeach()
    string(REPLACE ";" " " args "${B_ARGS}")
    set_property(GLOBAL APPEND PROPERTY TICKWELL_BENCHMARKS "${name}.exe ${args}")
    if(NOT TARGET benchmarks)
        add_custom_target(benchmarks)
    endif()
    add_dependencies(benchmarks ${name})
endfunction()
