# The built-in SH-HRTF set, made while building: a small tool built from the conversion library
# converts Debian's MIT KEMAR SOFA file (package libmysofa1) and writes the set as a C++ source of
# WAV data, which becomes the static library vanto_monitor_builtin_hrtf. Nothing it makes is kept in
# the source tree. Included after ConversionLibrary.cmake, from this folder and, when the bundles
# are not built (the sanitiser build), from the tests.
set(VANTO_MONITOR_KEMAR_SOFA "/usr/share/libmysofa/MIT_KEMAR_normal_pinna.sofa"
    CACHE FILEPATH "The MIT KEMAR SOFA file the built-in SH-HRTF set is made from")

if(NOT TARGET vanto_monitor_builtin_hrtf)
    if(NOT EXISTS "${VANTO_MONITOR_KEMAR_SOFA}")
        message(FATAL_ERROR "The built-in SH-HRTF set is made from ${VANTO_MONITOR_KEMAR_SOFA}, which is missing: "
                            "install Debian's libmysofa1 (scripts/setup.sh does).")
    endif()

    add_executable(vanto_monitor_hrtf_generator ${VANTO_MONITOR_CONVERSION_DIR}/BuiltInHrtfGenerator.cpp)
    # libmysofa directly too: the generator reads the SOFA file's own sampling rate.
    target_link_libraries(vanto_monitor_hrtf_generator PRIVATE vanto_monitor_conversion PkgConfig::MYSOFA vanto_warnings)

    set(builtin_hrtf_source ${CMAKE_CURRENT_BINARY_DIR}/BuiltInHrtfSetData.cpp)
    add_custom_command(
        OUTPUT ${builtin_hrtf_source}
        COMMAND vanto_monitor_hrtf_generator "${VANTO_MONITOR_KEMAR_SOFA}"
                "${CMAKE_CURRENT_BINARY_DIR}/builtin-hrtf-work" "${builtin_hrtf_source}"
        DEPENDS vanto_monitor_hrtf_generator "${VANTO_MONITOR_KEMAR_SOFA}"
        COMMENT "Converting the MIT KEMAR SOFA file into the built-in SH-HRTF set"
        VERBATIM)

    add_library(vanto_monitor_builtin_hrtf STATIC ${builtin_hrtf_source})
    target_include_directories(vanto_monitor_builtin_hrtf PUBLIC ${VANTO_MONITOR_CONVERSION_DIR})
endif()
