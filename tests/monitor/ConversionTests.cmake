# The SOFA to SH-HRTF conversion: tables, interpolation engine, conversion and request protocol.
# Without the bundles (the sanitiser build) the conversion library is made here.
include(${PROJECT_SOURCE_DIR}/plugins/monitor/ConversionLibrary.cmake)
find_package(Eigen3 REQUIRED NO_MODULE)

# Layouts, derived decoders, crossover frequencies and correction gains.
vanto_add_test(vanto_monitor_table_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConversionTableTests.cpp
    LIBRARIES vanto_monitor_conversion Eigen3::Eigen)

# The interpolation engine on direction sets made in code and on Debian's KEMAR file. Parses
# files, so it also runs under the sanitisers.
vanto_add_test(vanto_monitor_engine_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/BinauralEngineTests.cpp
    LIBRARIES vanto_monitor_conversion
    LABELS sanitize)

# The conversion of SOFA files into SH-HRTF sets: Debian's KEMAR file, set names, replacement,
# cancellation, and hostile files (missing, empty, folder, random, truncated, mutated). Parses
# files, so it also runs under the sanitisers.
# SOFA files that are not what they claim (positions, responses, coverage, lengths per rate) are
# in the same target.
vanto_add_test(vanto_monitor_conversion_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SofaConversionTests.cpp ${CMAKE_CURRENT_LIST_DIR}/SofaValidationTests.cpp
    LIBRARIES vanto_monitor_conversion vanto_monitor_binaural
    LABELS sanitize)

# The request protocol between the HRTF panel and the worker thread, with a worker shaped like the
# processor's. Parses files, so it also runs under the sanitisers.
vanto_add_test(vanto_monitor_request_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SofaRequestTests.cpp
    LIBRARIES vanto_monitor_conversion
    LABELS sanitize)
