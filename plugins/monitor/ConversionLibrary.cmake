# The SOFA to SH-HRTF conversion of VantoMonitor as a static library: the conversion tables, the
# HRIR interpolation engine, the SOFA reader, the conversion itself and the worker's request
# protocol. The bundle, its tests, its benchmarks and a build-time tool share it. Included from this
# folder and, when the bundles are not built (the sanitiser build), from the tests.
set(VANTO_MONITOR_CONVERSION_DIR ${CMAKE_CURRENT_LIST_DIR})

if(NOT TARGET vanto_monitor_conversion)
    find_package(Eigen3 REQUIRED NO_MODULE)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(MYSOFA REQUIRED IMPORTED_TARGET libmysofa)
    pkg_check_modules(QHULL_R REQUIRED IMPORTED_TARGET qhull_r)

    add_library(vanto_monitor_conversion STATIC
        ${VANTO_MONITOR_CONVERSION_DIR}/ConversionTables.cpp
        ${VANTO_MONITOR_CONVERSION_DIR}/BinauralEngine.cpp
        ${VANTO_MONITOR_CONVERSION_DIR}/SofaReader.cpp
        ${VANTO_MONITOR_CONVERSION_DIR}/HrtfSetFolders.cpp
        ${VANTO_MONITOR_CONVERSION_DIR}/SofaConversion.cpp
        ${VANTO_MONITOR_CONVERSION_DIR}/SofaRequests.cpp)
    target_include_directories(vanto_monitor_conversion PUBLIC ${VANTO_MONITOR_CONVERSION_DIR})
    target_link_libraries(vanto_monitor_conversion
        PUBLIC vanto_ambisonics
        PRIVATE Eigen3::Eigen PkgConfig::MYSOFA PkgConfig::QHULL_R vanto_warnings)
endif()

include(${VANTO_MONITOR_CONVERSION_DIR}/BuiltInHrtf.cmake)
