# The de-esser's libraries: its DSP (virtual microphone, edge filters, gain computer and the
# de-essing signal path) and the processor with its editor, for the bundle, its tests and
# benchmarks. Included from this folder and, when the bundles are not built (the sanitiser build),
# from the tests.
set(VANTO_DEESSER_DIR ${CMAKE_CURRENT_LIST_DIR})

if(NOT TARGET vanto_deesser_dsp)
    add_library(vanto_deesser_dsp STATIC
        ${VANTO_DEESSER_DIR}/AmbiMic.cpp
        ${VANTO_DEESSER_DIR}/EdgeFilters.cpp
        ${VANTO_DEESSER_DIR}/MonoCompressor.cpp
        ${VANTO_DEESSER_DIR}/DeesserSignalPath.cpp)
    target_include_directories(vanto_deesser_dsp PUBLIC ${VANTO_DEESSER_DIR})
    target_link_libraries(vanto_deesser_dsp PUBLIC vanto_ambisonics PRIVATE vanto_warnings)
endif()

# The processor and its editor; the bundle compiles the same sources.
set(vanto_deesser_plugin_sources
    ${VANTO_DEESSER_DIR}/PluginProcessor.cpp
    ${VANTO_DEESSER_DIR}/PluginEditor.cpp
    ${VANTO_DEESSER_DIR}/DeesserEditorLayout.cpp
    ${VANTO_DEESSER_DIR}/LevelMeter.cpp)

if(NOT TARGET vanto_deesser_processor)
    add_library(vanto_deesser_processor STATIC ${vanto_deesser_plugin_sources})
    target_include_directories(vanto_deesser_processor PUBLIC ${VANTO_DEESSER_DIR})
    target_link_libraries(vanto_deesser_processor
        PUBLIC vanto_deesser_dsp vanto_editor_frame PRIVATE vanto_warnings)
endif()
