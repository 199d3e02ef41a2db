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
