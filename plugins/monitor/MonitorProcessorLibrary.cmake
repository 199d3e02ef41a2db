# The monitor's processor side (bus set and layout check, stereo and UHJ decoding, the SOFA worker
# shell) and its editor, as libraries for the bundle, its tests and benchmarks. Included from this
# folder and, when the bundles are not built (the sanitiser build), from the tests.
set(VANTO_MONITOR_DIR ${CMAKE_CURRENT_LIST_DIR})
# The SOFA conversion the worker thread runs, and binaural rendering (which includes it).
include(${VANTO_MONITOR_DIR}/BinauralLibrary.cmake)

set(vanto_monitor_processor_sources
    ${VANTO_MONITOR_DIR}/HrtfStorage.cpp
    ${VANTO_MONITOR_DIR}/MonitorBuses.cpp
    ${VANTO_MONITOR_DIR}/StereoUhjDecoder.cpp
    ${VANTO_MONITOR_DIR}/PluginProcessor.cpp)
set(vanto_monitor_editor_sources
    ${VANTO_MONITOR_DIR}/MethodImageDraw.cpp
    ${VANTO_MONITOR_DIR}/PleaseWaitComponent.cpp
    ${VANTO_MONITOR_DIR}/HrtfManager.cpp
    ${VANTO_MONITOR_DIR}/PluginEditor.cpp)

if(NOT TARGET vanto_monitor_processor)
    add_library(vanto_monitor_processor STATIC ${vanto_monitor_processor_sources})
    target_include_directories(vanto_monitor_processor PUBLIC ${VANTO_MONITOR_DIR})
    target_link_libraries(vanto_monitor_processor PUBLIC vanto_monitor_binaural vanto_monitor_conversion vanto_ambisonics PRIVATE vanto_warnings)

    add_library(vanto_monitor_editor STATIC ${vanto_monitor_editor_sources})
    target_include_directories(vanto_monitor_editor PUBLIC ${VANTO_MONITOR_DIR})
    target_link_libraries(vanto_monitor_editor PUBLIC vanto_monitor_processor vanto_editor_frame PRIVATE vanto_warnings)
    # The processor creates this editor: whatever links the processor links the editor too.
    target_link_libraries(vanto_monitor_processor PUBLIC vanto_monitor_editor)
endif()
