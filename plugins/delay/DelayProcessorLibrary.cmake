# The delay's libraries: the processor with its delay lines, and its editor, for the bundle, its
# tests and benchmarks. Included from this folder and, when the bundles are not built (the sanitiser build),
# from the tests.
set(VANTO_DELAY_DIR ${CMAKE_CURRENT_LIST_DIR})

# Each tap rotates through the rotator's template and mixing kernels.
if(NOT TARGET vanto_gyrex)
    include(${VANTO_DELAY_DIR}/../rotate/RotateProcessorLibrary.cmake)
endif()

if(NOT TARGET vanto_delay_processor)
    add_library(vanto_delay_processor STATIC ${VANTO_DELAY_DIR}/PluginProcessor.cpp)
    target_include_directories(vanto_delay_processor PUBLIC ${VANTO_DELAY_DIR})
    target_link_libraries(vanto_delay_processor PUBLIC vanto_gyrex vanto_ambisonics PRIVATE vanto_warnings)
endif()

# The editor side: the editor and its tap pages. The bundle compiles the same sources.
set(vanto_delay_editor_sources
    ${VANTO_DELAY_DIR}/PluginEditor.cpp
    ${VANTO_DELAY_DIR}/DelayTabPage.cpp)

if(NOT TARGET vanto_delay_editor)
    add_library(vanto_delay_editor STATIC ${vanto_delay_editor_sources})
    target_include_directories(vanto_delay_editor PUBLIC ${VANTO_DELAY_DIR})
    target_link_libraries(vanto_delay_editor PUBLIC vanto_delay_processor vanto_editor_frame PRIVATE vanto_warnings)
    # The processor creates this editor: whatever links the processor links the editor too
    # (CMake repeats the two static libraries on the link line for the cycle).
    target_link_libraries(vanto_delay_processor PUBLIC vanto_delay_editor)
endif()
