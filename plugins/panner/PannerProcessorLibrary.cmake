# The panner's processor, its DSP, the link between instances and the editor (panning surface,
# overlay window), as a library for the bundle's tests and benchmarks. Included from this folder and, when the bundles are not built (the
# sanitiser build), from the tests.
set(VANTO_PANNER_DIR ${CMAKE_CURRENT_LIST_DIR})
set(vanto_panner_sources
    ${VANTO_PANNER_DIR}/PluginProcessor.cpp
    ${VANTO_PANNER_DIR}/StereoEncoder.cpp
    ${VANTO_PANNER_DIR}/InterPluginConnection.cpp
    ${VANTO_PANNER_DIR}/LinkMessages.cpp
    ${VANTO_PANNER_DIR}/LinkState.cpp
    ${VANTO_PANNER_DIR}/LinkTransport.cpp
    ${VANTO_PANNER_DIR}/SourcePanner.cpp
    ${VANTO_PANNER_DIR}/OverlayPanner.cpp
    ${VANTO_PANNER_DIR}/PluginEditor.cpp)

if(NOT TARGET vanto_panner_processor)
    add_library(vanto_panner_processor STATIC ${vanto_panner_sources})
    target_include_directories(vanto_panner_processor PUBLIC ${VANTO_PANNER_DIR})
    target_link_libraries(vanto_panner_processor PUBLIC vanto_ambisonics vanto_editor_frame PRIVATE vanto_warnings)
endif()
