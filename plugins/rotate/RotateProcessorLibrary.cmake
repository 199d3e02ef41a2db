# The rotator's libraries: the rotation template with its mixing kernels, the EDTracker reader,
# the processor and its editor, for the bundle, its tests and benchmarks. Included from this folder and, when the
# bundles are not built (the sanitiser build), from the tests.
set(VANTO_ROTATE_DIR ${CMAKE_CURRENT_LIST_DIR})

if(NOT TARGET vanto_gyrex)
    # The rotation template and its mixing kernels, on their own so that other plug-ins can use them.
    add_library(vanto_gyrex STATIC
        ${VANTO_ROTATE_DIR}/MixKernels.cpp
        ${VANTO_ROTATE_DIR}/MixKernelsAvx2.cpp
        ${VANTO_ROTATE_DIR}/MixKernelsAvx512.cpp)
    target_include_directories(vanto_gyrex PUBLIC ${VANTO_ROTATE_DIR})
    target_link_libraries(vanto_gyrex PUBLIC vanto_ambisonics PRIVATE vanto_warnings)
    # The wider builds of the kernels, chosen at run time on processors that have these instructions.
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
        set_source_files_properties(${VANTO_ROTATE_DIR}/MixKernelsAvx2.cpp
            PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma;-ffp-contract=fast")
        set_source_files_properties(${VANTO_ROTATE_DIR}/MixKernelsAvx512.cpp
            PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx2;-mfma;-ffp-contract=fast")
    endif()
endif()

if(NOT TARGET vanto_head_tracker)
    # The EDTracker reader on hidapi's hidraw backend (the libusb one would detach kernel drivers).
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(HIDAPI_HIDRAW REQUIRED IMPORTED_TARGET hidapi-hidraw)
    add_library(vanto_head_tracker STATIC ${VANTO_ROTATE_DIR}/HidTracker.cpp)
    target_include_directories(vanto_head_tracker PUBLIC ${VANTO_ROTATE_DIR})
    target_link_libraries(vanto_head_tracker PUBLIC vanto_juce PRIVATE PkgConfig::HIDAPI_HIDRAW vanto_warnings)
endif()

if(NOT TARGET vanto_rotate_processor)
    # The processor as a library, for tests and benchmarks.
    add_library(vanto_rotate_processor STATIC ${VANTO_ROTATE_DIR}/PluginProcessor.cpp ${VANTO_ROTATE_DIR}/OscReader.cpp)
    target_include_directories(vanto_rotate_processor PUBLIC ${VANTO_ROTATE_DIR})
    target_link_libraries(vanto_rotate_processor
        PUBLIC vanto_gyrex vanto_ambisonics vanto_head_tracker PRIVATE vanto_warnings)
endif()

# The editor side: the editor, the OSC message log and the tracker lamp. The bundle compiles the
# same sources.
set(vanto_rotate_editor_sources
    ${VANTO_ROTATE_DIR}/PluginEditor.cpp
    ${VANTO_ROTATE_DIR}/OSCLogListBox.cpp
    ${VANTO_ROTATE_DIR}/OnOffLight.cpp
    ${VANTO_ROTATE_DIR}/RotateEditorLogic.cpp)

if(NOT TARGET vanto_rotate_editor)
    add_library(vanto_rotate_editor STATIC ${vanto_rotate_editor_sources})
    target_include_directories(vanto_rotate_editor PUBLIC ${VANTO_ROTATE_DIR})
    target_link_libraries(vanto_rotate_editor
        PUBLIC vanto_rotate_processor vanto_editor_frame PRIVATE vanto_warnings)
    # The processor creates this editor: whatever links the processor links the editor too
    # (CMake repeats the two static libraries on the link line for the cycle).
    target_link_libraries(vanto_rotate_processor PUBLIC vanto_rotate_editor)
endif()
