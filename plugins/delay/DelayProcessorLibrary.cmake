# The delay's libraries: the processor with its delay lines, for the bundle, its tests and
# benchmarks. Included from this folder and, when the bundles are not built (the sanitiser build),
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
