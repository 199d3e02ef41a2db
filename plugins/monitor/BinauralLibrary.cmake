# Binaural rendering of VantoMonitor as a static library: the partitioned convolver on FFTW, the
# reading and checking of SH-HRTF sets (built-in and the user's) and the renderer that hands new sets
# to the audio thread. The bundle, its tests and its benchmarks share it. Included from this folder
# and, when the bundles are not built (the sanitiser build), from the tests.
include(${CMAKE_CURRENT_LIST_DIR}/ConversionLibrary.cmake)

if(NOT TARGET vanto_monitor_binaural)
    # FFTW's planner made thread-safe for the whole process (fftwf_make_planner_thread_safe).
    find_library(VANTO_FFTW3F_THREADS fftw3f_threads REQUIRED)

    add_library(vanto_monitor_binaural STATIC
        ${VANTO_MONITOR_CONVERSION_DIR}/BinauralConvolver.cpp
        ${VANTO_MONITOR_CONVERSION_DIR}/HrtfSetReader.cpp
        ${VANTO_MONITOR_CONVERSION_DIR}/BinauralRenderer.cpp)
    target_include_directories(vanto_monitor_binaural PUBLIC ${VANTO_MONITOR_CONVERSION_DIR})
    target_link_libraries(vanto_monitor_binaural
        PUBLIC vanto_monitor_conversion vanto_monitor_builtin_hrtf vanto_juce
        PRIVATE ${VANTO_FFTW3F_THREADS} vanto_warnings)
endif()
