# The SOFA conversion: the KEMAR file to a whole SH-HRTF set, and libmysofa's share of it.
include(${PROJECT_SOURCE_DIR}/plugins/monitor/ConversionLibrary.cmake)

vanto_add_benchmark(vanto_monitor_conversion_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConversionBench.cpp
    LIBRARIES vanto_monitor_conversion)
