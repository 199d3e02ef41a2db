# The compressor's and the gate's libraries, for the bundles, their tests and benchmarks: the
# arithmetic and the gain-reduction history on their own, the two processors with the view of the
# history they own, and their editor. Included from this folder and, when the bundles are not built (the
# sanitiser build), from the tests.
set(VANTO_DYNAMICS_DIR ${CMAKE_CURRENT_LIST_DIR})

if(NOT TARGET vanto_dynamics_dsp)
    # The gain computers (header only), their whole-vector kernels and the gain-reduction history.
    add_library(vanto_dynamics_dsp STATIC
        ${VANTO_DYNAMICS_DIR}/GainReductionHistory.cpp
        ${VANTO_DYNAMICS_DIR}/GainKernels.cpp
        ${VANTO_DYNAMICS_DIR}/GainKernelsAvx2.cpp
        ${VANTO_DYNAMICS_DIR}/GainKernelsAvx512.cpp)
    target_include_directories(vanto_dynamics_dsp PUBLIC ${VANTO_DYNAMICS_DIR})
    target_link_libraries(vanto_dynamics_dsp PUBLIC vanto_juce PRIVATE vanto_ambisonics vanto_warnings)
    # The AVX2 and AVX-512 builds of the kernels, chosen at run time on processors that have
    # them. No fused multiply-add, so that every build gives the same results.
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
        set_source_files_properties(${VANTO_DYNAMICS_DIR}/GainKernelsAvx2.cpp
            PROPERTIES COMPILE_OPTIONS "-mavx2;-ffp-contract=off")
        set_source_files_properties(${VANTO_DYNAMICS_DIR}/GainKernelsAvx512.cpp
            PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512dq;-mavx512vl;-mavx512bw;-ffp-contract=off")
        set_source_files_properties(${VANTO_DYNAMICS_DIR}/GainKernels.cpp
            PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
    endif()
endif()

if(NOT TARGET vanto_dynamics_processor)
    add_library(vanto_dynamics_processor STATIC
        ${VANTO_DYNAMICS_DIR}/WaveformGainReductionVisualiser.cpp
        ${VANTO_DYNAMICS_DIR}/PluginProcessor.cpp)
    target_include_directories(vanto_dynamics_processor PUBLIC ${VANTO_DYNAMICS_DIR})
    target_link_libraries(vanto_dynamics_processor PUBLIC vanto_dynamics_dsp vanto_ambisonics vanto_look PRIVATE vanto_warnings)
endif()

if(NOT TARGET vanto_dynamics_editor)
    # The editor of both, the display around the view, the caption that sits below.
    add_library(vanto_dynamics_editor STATIC
        ${VANTO_DYNAMICS_DIR}/DisplayGR.cpp
        ${VANTO_DYNAMICS_DIR}/Label_attachBelow.cpp
        ${VANTO_DYNAMICS_DIR}/PluginEditor.cpp)
    target_include_directories(vanto_dynamics_editor PUBLIC ${VANTO_DYNAMICS_DIR})
    target_link_libraries(vanto_dynamics_editor
        PUBLIC vanto_dynamics_processor vanto_editor_frame PRIVATE vanto_warnings)
    # The processors create this editor: whatever links them links the editor too (CMake repeats
    # the two static libraries on the link line for the cycle).
    target_link_libraries(vanto_dynamics_processor PUBLIC vanto_dynamics_editor)
endif()
