# JUCE's core module is compiled into every plug-in, test and benchmark. Debian's JUCE 7.0.5
# ChildProcess closes the read end of its output pipe twice, which can close a descriptor another
# thread has just opened (JUCE runs gsettings that way whenever it creates its Desktop without an
# XSETTINGS manager). cmake/patches/juce-core-child-process.patch mends it; the module's unit is
# compiled from a copy in the build folder whose native code holds the patched file and which
# links to Debian's folders for everything else.

include(VantoJucePatch)

set(VANTO_JUCE_CORE_PATCH "${CMAKE_CURRENT_LIST_DIR}/patches/juce-core-child-process.patch")

function(vanto_patch_juce_core)
    get_target_property(modules juce::juce_core INTERFACE_JUCE_MODULE_PATH)
    set(core "${modules}/juce_core")
    set(unit "${core}/juce_core.cpp")
    set(patchedFile "native/juce_posix_SharedCode.h")
    if(NOT EXISTS "${unit}")
        message(FATAL_ERROR "JUCE's core source ${unit} is missing (Debian package juce-modules-source)")
    endif()

    set(scratch "${CMAKE_BINARY_DIR}/juce-core-scratch")
    vanto_patch_juce_copy("${VANTO_JUCE_CORE_PATCH}" "${modules}" "${scratch}"
        "Nothing may be built with the unpatched ChildProcess, which can close other threads' files and sockets."
        "juce_core/${patchedFile}")

    # The unit keeps its relative includes: every entry of the copy links to Debian's, but for the
    # unit itself and the one patched file.
    set(patched "${CMAKE_BINARY_DIR}/juce-core/juce_core")
    file(MAKE_DIRECTORY "${patched}/native")
    file(GLOB entries RELATIVE "${core}" "${core}/*" "${core}/native/*")
    foreach(entry IN LISTS entries)
        if(entry STREQUAL "native" OR entry STREQUAL "juce_core.cpp" OR entry STREQUAL patchedFile)
            continue()
        endif()
        if(NOT EXISTS "${patched}/${entry}")
            file(CREATE_LINK "${core}/${entry}" "${patched}/${entry}" SYMBOLIC)
        endif()
    endforeach()
    file(COPY_FILE "${scratch}/juce_core/${patchedFile}" "${patched}/${patchedFile}" ONLY_IF_DIFFERENT)
    file(COPY_FILE "${unit}" "${patched}/juce_core.cpp" ONLY_IF_DIFFERENT)
    file(REMOVE_RECURSE "${scratch}")

    vanto_swap_juce_unit(juce_core "${unit}" "${patched}/juce_core.cpp")
endfunction()

vanto_patch_juce_core()
