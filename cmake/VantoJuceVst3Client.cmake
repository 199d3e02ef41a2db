# JUCE's VST3 client (juce_VST3_Wrapper.cpp) is compiled into every bundle and reads the state a
# host hands back from a saved session. Debian's JUCE 7.0.5 source trusts the private section it
# appends to that state; cmake/patches/juce-vst3-wrapper-state.patch makes it check the section
# first. The patch is applied here, at configure time, to a copy in the build folder, and every
# bundle compiles the patched copy instead of Debian's file. The JUCE source itself is not part of
# the repository: when Debian's file changes so that the patch no longer applies exactly,
# configuring stops and says so.

include(VantoJucePatch)

set(VANTO_JUCE_VST3_PATCH "${CMAKE_CURRENT_LIST_DIR}/patches/juce-vst3-wrapper-state.patch")

function(vanto_patch_juce_vst3_client)
    get_target_property(modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(client "${modules}/juce_audio_plugin_client")
    set(unit "${client}/juce_audio_plugin_client_VST3.cpp")
    if(NOT EXISTS "${unit}")
        message(FATAL_ERROR "JUCE's VST3 client source ${unit} is missing (Debian package juce-modules-source)")
    endif()

    # Patch a fresh copy in a scratch folder; the result replaces the build's copy only when it
    # differs, so configuring again does not rebuild every bundle.
    set(scratch "${CMAKE_BINARY_DIR}/juce-vst3-client-scratch")
    vanto_patch_juce_copy("${VANTO_JUCE_VST3_PATCH}" "${modules}" "${scratch}"
        "Bundles must not be built with the unpatched client, which trusts damaged saved sessions."
        juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp)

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

    # Every bundle links JUCE's VST3 client through this interface library: its translation unit
    # is swapped for the patched one.
    vanto_swap_juce_unit(juce_audio_plugin_client_VST3 "${unit}" "${patched}/juce_audio_plugin_client_VST3.cpp")
endfunction()

vanto_patch_juce_vst3_client()
