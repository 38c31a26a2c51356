# Sine tones for the sound tests, written by our script and, for .ogg files,
# encoded by oggenc. Include this file, then:
#
#   tw_tone_data(<target> DIR <folder> QUALITY <oggenc -q> COMMENT <text>
#                TONES <name.wav|name.ogg>:<seconds>:<rate>[:<channels>[:<amplitude>]] ...
#                [COPY <name> ... TO <folder>])
#
# makes the tones in DIR behind the custom target; COPY also puts the named
# tones into another folder (a test's working folder).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(OGGENC oggenc REQUIRED)

function(tw_tone_data target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIR;QUALITY;COMMENT;TO" "TONES;COPY")
    set(script ${TICKWELL_ROOT}/tests/ThirdParty/make_sine_wav.py)
    set(outputs)
    set(commands COMMAND ${CMAKE_COMMAND} -E make_directory ${arg_DIR})
    foreach(tone IN LISTS arg_TONES)
        string(REPLACE ":" ";" parts "${tone}")
        list(GET parts 0 file)
        list(GET parts 1 seconds)
        list(GET parts 2 rate)
        set(channels)
        list(LENGTH parts count)
        if(count GREATER 3)
            list(GET parts 3 channelCount)
            set(channels --channels ${channelCount})
        endif()
        if(count GREATER 4)
            list(GET parts 4 amplitude)
            list(APPEND channels --amplitude ${amplitude})
        endif()
        get_filename_component(stem ${file} NAME_WLE)
        get_filename_component(extension ${file} LAST_EXT)
        if(extension STREQUAL ".ogg")
            set(wav ${arg_DIR}/${stem}-source.wav)
        else()
            set(wav ${arg_DIR}/${file})
        endif()
        list(APPEND commands
            COMMAND ${Python3_EXECUTABLE} ${script} ${wav} --seconds ${seconds} --rate ${rate} ${channels})
        if(extension STREQUAL ".ogg")
            list(APPEND commands COMMAND ${OGGENC} --quiet -q ${arg_QUALITY} -o ${arg_DIR}/${file} ${wav})
        endif()
        list(APPEND outputs ${arg_DIR}/${file})
    endforeach()
    if(arg_COPY)
        list(TRANSFORM arg_COPY PREPEND ${arg_DIR}/ OUTPUT_VARIABLE copies)
        list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy ${copies} ${arg_TO})
    endif()
    add_custom_command(OUTPUT ${outputs} ${commands} DEPENDS ${script} COMMENT "${arg_COMMENT}")
    add_custom_target(${target} DEPENDS ${outputs})
endfunction()
