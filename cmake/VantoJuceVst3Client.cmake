# JUCE's VST3 client (juce_VST3_Wrapper.cpp) is compiled into every bundle and reads the state a
# host hands back from a saved session. Debian's JUCE 7.0.5 source trusts the private section it
# appends to that state; cmake/patches/juce-vst3-wrapper-state.patch makes it check the section
# first. The patch is applied here, at configure time, to a copy in the build folder, and every
# bundle compiles the patched copy instead of Debian's file. The JUCE source itself is not part of
# the repository: when Debian's file changes so that the patch no longer applies exactly,
# configuring stops and says so.

set(VANTO_JUCE_VST3_PATCH "${CMAKE_CURRENT_LIST_DIR}/patches/juce-vst3-wrapper-state.patch")

function(vanto_patch_juce_vst3_client)
    get_target_property(modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(client "${modules}/juce_audio_plugin_client")
    set(wrapper "${client}/VST3/juce_VST3_Wrapper.cpp")
    set(unit "${client}/juce_audio_plugin_client_VST3.cpp")
    foreach(file IN ITEMS "${wrapper}" "${unit}")
        if(NOT EXISTS "${file}")
            message(FATAL_ERROR "JUCE's VST3 client source ${file} is missing (Debian package juce-modules-source)")
        endif()
    endforeach()

    find_program(VANTO_PATCH_PROGRAM patch)
    if(NOT VANTO_PATCH_PROGRAM)
        message(FATAL_ERROR "The program 'patch' is needed to patch JUCE's VST3 client (Debian package patch)")
    endif()

    # Patch a fresh copy in a scratch folder; the result replaces the build's copy only when it
    # differs, so configuring again does not rebuild every bundle.
    set(scratch "${CMAKE_BINARY_DIR}/juce-vst3-client-scratch")
    file(REMOVE_RECURSE "${scratch}")
    file(MAKE_DIRECTORY "${scratch}/juce_audio_plugin_client/VST3")
    file(COPY "${wrapper}" DESTINATION "${scratch}/juce_audio_plugin_client/VST3")
    execute_process(
        COMMAND "${VANTO_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch
                --reject-file=- -p1 -d "${scratch}" -i "${VANTO_JUCE_VST3_PATCH}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR
            "The patch ${VANTO_JUCE_VST3_PATCH} no longer applies to JUCE's VST3 client ${wrapper} "
            "(JUCE ${JUCE_VERSION} from Debian). Bundles must not be built with the unpatched client, "
            "which trusts damaged saved sessions. Update the patch for this JUCE source.\n${output}")
    endif()

    # The patched wrapper keeps its relative includes ("../utility/..."): the build's copy of the
    # client folder links to Debian's folders for everything but the patched file.
    set(patched "${CMAKE_BINARY_DIR}/juce-vst3-client/juce_audio_plugin_client")
    file(MAKE_DIRECTORY "${patched}/VST3")
    if(NOT EXISTS "${patched}/utility")
        file(CREATE_LINK "${client}/utility" "${patched}/utility" SYMBOLIC)
    endif()
    file(COPY_FILE "${scratch}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp"
         "${patched}/VST3/juce_VST3_Wrapper.cpp" ONLY_IF_DIFFERENT)
    file(COPY_FILE "${unit}" "${patched}/juce_audio_plugin_client_VST3.cpp" ONLY_IF_DIFFERENT)
    file(REMOVE_RECURSE "${scratch}")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 "${VANTO_JUCE_VST3_PATCH}" "${wrapper}")

    # Every bundle links JUCE's VST3 client through this interface library: its translation unit
    # is swapped for the patched one.
    get_target_property(sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
    list(FIND sources "${unit}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "JUCE's target juce_audio_plugin_client_VST3 no longer lists ${unit}: "
                            "the patched VST3 client cannot be put in its place")
    endif()
    list(REMOVE_AT sources ${at})
    list(APPEND sources "${patched}/juce_audio_plugin_client_VST3.cpp")
    set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()

vanto_patch_juce_vst3_client()
