# The cross-built libraries (scripts/thirdparty.sh) and the header-only ones
# of the build root, as imported targets.
if(NOT TICKWELL_THIRDPARTY OR NOT EXISTS ${TICKWELL_THIRDPARTY}/.ready)
    message(FATAL_ERROR "TICKWELL_THIRDPARTY must name the prefix made by scripts/thirdparty.sh")
endif()
set(_tp ${TICKWELL_THIRDPARTY})

function(tw_import target lib)
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
        IMPORTED_LOCATION ${_tp}/lib/${lib}
        INTERFACE_INCLUDE_DIRECTORIES "${_tp}/include;${ARGN}")
endfunction()

tw_import(tw::luajit libluajit.a ${_tp}/include/luajit)
tw_import(tw::protobuf libprotobuf.a)
tw_import(tw::tinyxml libtinyxml.a)
set_property(TARGET tw::tinyxml PROPERTY INTERFACE_COMPILE_DEFINITIONS TIXML_USE_STL)
tw_import(tw::pugixml libpugixml.a)
tw_import(tw::ogg libogg.a)
tw_import(tw::vorbis libvorbis.a)
set_property(TARGET tw::vorbis PROPERTY INTERFACE_LINK_LIBRARIES tw::ogg)
tw_import(tw::vorbisfile libvorbisfile.a)
set_property(TARGET tw::vorbisfile PROPERTY INTERFACE_LINK_LIBRARIES tw::vorbis)
tw_import(tw::curl libcurl.a)
set_target_properties(tw::curl PROPERTIES
    INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
    INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;secur32;bcrypt;advapi32")

# boost and nlohmann-json are header-only; their headers are taken from the
# root's -dev packages through a folder of links, so that no other Linux
# header can leak into the Windows build.
set(_hdr ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_hdr})
foreach(h boost nlohmann)
    if(NOT EXISTS ${_hdr}/${h})
        file(CREATE_LINK /usr/include/${h} ${_hdr}/${h} SYMBOLIC)
    endif()
endforeach()
add_library(tw::headers INTERFACE IMPORTED GLOBAL)
set_target_properties(tw::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_hdr}
    INTERFACE_COMPILE_DEFINITIONS "BOOST_ALL_NO_LIB;BOOST_BIND_GLOBAL_PLACEHOLDERS")
set_property(TARGET tw::headers PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${_hdr})

find_program(PROTOC protoc REQUIRED)
