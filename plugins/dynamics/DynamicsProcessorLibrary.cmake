# The compressor's and the gate's libraries, for the bundles, their tests and benchmarks: the
# arithmetic and the gain-reduction history on their own. Included from this folder and, when the
# bundles are not built (the sanitiser build), from the tests.
set(VANTO_DYNAMICS_DIR ${CMAKE_CURRENT_LIST_DIR})

if(NOT TARGET vanto_dynamics_dsp)
    # The gain computers (header only) and the gain-reduction history.
    add_library(vanto_dynamics_dsp STATIC ${VANTO_DYNAMICS_DIR}/GainReductionHistory.cpp)
    target_include_directories(vanto_dynamics_dsp PUBLIC ${VANTO_DYNAMICS_DIR})
    target_link_libraries(vanto_dynamics_dsp PUBLIC vanto_juce PRIVATE vanto_warnings)
endif()
