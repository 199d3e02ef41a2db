# The equaliser's libraries: the band designs, filter chain and analysers, the processor and its
# editor, for the bundle, its tests and benchmarks. Included from this folder and, when the bundles are not built (the
# sanitiser build), from the tests.
set(VANTO_EQUALIZER_DIR ${CMAKE_CURRENT_LIST_DIR})

if(NOT TARGET vanto_equalizer_dsp)
    # The band designs and the chain of smoothed band filters, without a processor behind them.
    add_library(vanto_equalizer_dsp STATIC
        ${VANTO_EQUALIZER_DIR}/BandDesign.cpp
        ${VANTO_EQUALIZER_DIR}/BandChain.cpp
        ${VANTO_EQUALIZER_DIR}/SpectrumAnalyser.cpp)
    target_include_directories(vanto_equalizer_dsp PUBLIC ${VANTO_EQUALIZER_DIR})
    target_link_libraries(vanto_equalizer_dsp PUBLIC vanto_ambisonics PRIVATE vanto_warnings)
endif()

if(NOT TARGET vanto_equalizer_processor)
    # The processor as a library, for tests and benchmarks.
    add_library(vanto_equalizer_processor STATIC ${VANTO_EQUALIZER_DIR}/PluginProcessor.cpp)
    target_include_directories(vanto_equalizer_processor PUBLIC ${VANTO_EQUALIZER_DIR})
    target_link_libraries(vanto_equalizer_processor PUBLIC vanto_equalizer_dsp vanto_ambisonics PRIVATE vanto_warnings)
endif()

# The editor side: the editor, the response graph with its handles, the tab pages. The bundle
# compiles the same sources.
set(vanto_equalizer_editor_sources
    ${VANTO_EQUALIZER_DIR}/PluginEditor.cpp
    ${VANTO_EQUALIZER_DIR}/EqGraph.cpp
    ${VANTO_EQUALIZER_DIR}/EqTabPage.cpp
    ${VANTO_EQUALIZER_DIR}/Slider_1dp.cpp)

if(NOT TARGET vanto_equalizer_editor)
    add_library(vanto_equalizer_editor STATIC ${vanto_equalizer_editor_sources})
    target_include_directories(vanto_equalizer_editor PUBLIC ${VANTO_EQUALIZER_DIR})
    target_link_libraries(vanto_equalizer_editor
        PUBLIC vanto_equalizer_processor vanto_editor_frame PRIVATE vanto_warnings)
    # The processor creates this editor: whatever links the processor links the editor too
    # (CMake repeats the two static libraries on the link line for the cycle).
    target_link_libraries(vanto_equalizer_processor PUBLIC vanto_equalizer_editor)
endif()
