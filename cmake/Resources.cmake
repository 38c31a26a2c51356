# windres does not see the files an .rc script embeds, so each script names
# them here and is compiled again when one changes.
function(tw_resource_depends rc_file)
    set_property(SOURCE ${rc_file} APPEND PROPERTY OBJECT_DEPENDS ${ARGN})
endfunction()
