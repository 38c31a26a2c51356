# Generated resources that take long to make (the scene content, the sounds)
# are kept between builds in TICKWELL_OUTPUT_CACHE (scripts/build.sh names a
# folder of the cache), keyed by their inputs and the versions of the tools
# that make them (scripts/cached_outputs.py). A fresh clone with a warm cache
# copies them instead of making them again; without the folder they are
# simply made.
set(TICKWELL_OUTPUT_CACHE "" CACHE PATH "Folder of cached generated resources (empty: none)")
find_program(PYTHON3 python3 REQUIRED NO_CMAKE_FIND_ROOT_PATH)
find_program(OGGENC oggenc NO_CMAKE_FIND_ROOT_PATH)

# The tools' versions, part of every key.
execute_process(
    COMMAND ${PYTHON3} -c "import sys, numpy, PIL, google.protobuf; print(sys.version.split()[0], numpy.__version__, PIL.__version__, google.protobuf.__version__)"
    OUTPUT_VARIABLE _python_tools OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
set(_ogg_tool "")
if(OGGENC)
    execute_process(COMMAND ${OGGENC} --version OUTPUT_VARIABLE _ogg_tool OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(TICKWELL_TOOLS_VERSION "python ${_python_tools} / ${_ogg_tool}")

# tw_cached_command(<variable> NAME <cache folder> INPUTS <files> OUTPUTS <files>)
# The words to put in front of a custom command's COMMAND so that its
# outputs come from the cache when its inputs have been seen before.
function(tw_cached_command variable)
    cmake_parse_arguments(C "" "NAME" "INPUTS;OUTPUTS" ${ARGN})
    set(words "")
    if(TICKWELL_OUTPUT_CACHE)
        set(words ${PYTHON3} -B ${TICKWELL_ROOT}/scripts/cached_outputs.py
            --cache ${TICKWELL_OUTPUT_CACHE}/${C_NAME} --salt ${TICKWELL_TOOLS_VERSION}
            --inputs ${C_INPUTS} --outputs ${C_OUTPUTS} --)
    endif()
    set(${variable} ${words} PARENT_SCOPE)
endfunction()
