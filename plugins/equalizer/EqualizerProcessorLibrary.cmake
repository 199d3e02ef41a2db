# The equaliser's libraries: the band designs and filter chain, and the processor, for the bundle,
# its tests and benchmarks. Included from this folder and, when the bundles are not built (the
# sanitiser build), from the tests.
set(VANTO_EQUALIZER_DIR ${CMAKE_CURRENT_LIST_DIR})

if(NOT TARGET vanto_equalizer_dsp)
    # The band designs and the chain of smoothed band filters, without a processor behind them.
    add_library(vanto_equalizer_dsp STATIC
        ${VANTO_EQUALIZER_DIR}/BandDesign.cpp
        ${VANTO_EQUALIZER_DIR}/BandChain.cpp)
    target_include_directories(vanto_equalizer_dsp PUBLIC ${VANTO_EQUALIZER_DIR})
    target_link_libraries(vanto_equalizer_dsp PUBLIC vanto_ambisonics PRIVATE vanto_warnings)
endif()

if(NOT TARGET vanto_equalizer_processor)
    # The processor as a library, for tests and benchmarks.
    add_library(vanto_equalizer_processor STATIC ${VANTO_EQUALIZER_DIR}/PluginProcessor.cpp)
    target_include_directories(vanto_equalizer_processor PUBLIC ${VANTO_EQUALIZER_DIR})
    target_link_libraries(vanto_equalizer_processor PUBLIC vanto_equalizer_dsp vanto_ambisonics PRIVATE vanto_warnings)
endif()
