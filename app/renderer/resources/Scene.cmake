# The clockwork scene's resources: the generated scene pack and cube maps
# (content/), the hand-written name lists and colour ramps
# (content/resources/), and the scene's material effects (effects/).
get_property(scene_content_target GLOBAL PROPERTY TICKWELL_CONTENT_TARGET)
set_property(GLOBAL APPEND PROPERTY TICKWELL_RC_INCLUDE_DIRS
    ${TICKWELL_CONTENT_DIR} ${TICKWELL_ROOT}/content/resources ${CMAKE_CURRENT_LIST_DIR})
set_property(GLOBAL APPEND PROPERTY TICKWELL_RC_DEPENDS
    ${TICKWELL_SCENE_PACK} ${TICKWELL_ENVIRONMENT_DDS} ${TICKWELL_SPECULAR_DDS}
    ${TICKWELL_UNDERWATER_LIST} ${TICKWELL_ABOVEWATER_LIST} ${TICKWELL_COLOR_RAMP})
if(scene_content_target)
    set_property(GLOBAL APPEND PROPERTY TICKWELL_RC_TARGETS ${scene_content_target} effect_check)
endif()
