# Binaural rendering: the convolver, the built-in set, the reading of user sets and the hand-over
# to the audio thread. Without the bundles (the sanitiser build) the library is made here.
include(${PROJECT_SOURCE_DIR}/plugins/monitor/BinauralLibrary.cmake)

# The partitioned convolver against direct convolution, the sign rule, cross-fades.
vanto_add_test(vanto_monitor_convolver_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/BinauralConvolverTests.cpp
    LIBRARIES vanto_monitor_binaural)

# The built-in set made while building: every order and rate, and its left and right.
vanto_add_test(vanto_monitor_builtin_hrtf_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/BuiltInHrtfSetTests.cpp
    LIBRARIES vanto_monitor_binaural)

# Reading user sets: missing, short, cut, unreadable and non-finite files, names from stored state.
# Parses files, so it also runs under the sanitisers.
vanto_add_test(vanto_monitor_set_reader_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/HrtfSetReaderTests.cpp
    LIBRARIES vanto_monitor_binaural
    LABELS sanitize)

# The renderer: responses in place before the first block, order and set changes through the
# loader thread, unavailable sets, unsupported rates, the cross-fade.
vanto_add_test(vanto_monitor_renderer_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/BinauralRendererTests.cpp
    LIBRARIES vanto_monitor_binaural)

# The audio thread (the renderer's and the processor's processBlock) allocates nothing and touches
# no file while sets, orders and methods change (global operator new and the C library's file
# functions are counted in this program).
vanto_add_test(vanto_monitor_realtime_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/BinauralRealtimeTests.cpp ${CMAKE_CURRENT_LIST_DIR}/FileAccessCounter.cpp
            ${PROJECT_SOURCE_DIR}/tests/support/AllocationCounter.cpp
    LIBRARIES vanto_monitor_processor ${CMAKE_DL_LIBS})
