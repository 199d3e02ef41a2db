# Binaural rendering: our partitioned convolver against one juce::dsp::Convolution per channel.
include(${PROJECT_SOURCE_DIR}/plugins/monitor/BinauralLibrary.cmake)

vanto_add_benchmark(vanto_monitor_binaural_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/BinauralBench.cpp
    LIBRARIES vanto_monitor_binaural)
