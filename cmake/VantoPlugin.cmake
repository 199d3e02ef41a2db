# vanto_add_plugin: declares one plug-in of the suite as a VST3 bundle.
#
#   vanto_add_plugin(VantoPanner
#       PRODUCT_NAME  "VantoPanner"       # bundle name
#       PLUGIN_NAME   "OrvelPanner"       # the name the processor reports
#       PLUGIN_CODE   Vpan                # four characters, unique in the suite
#       VST3_CATEGORIES Spatial Fx Ambisonics
#       VERSION       0.1.0               # optional, defaults to the project's
#       SOURCES       PluginProcessor.cpp PluginEditor.cpp
#       LIBRARIES     vanto_ambisonics)   # optional extra libraries
#
# The bundle is copied to ${VANTO_VST3_DIR} after every build. A TEST_FIXTURE bundle (one the
# tests load, not a deliverable) goes to ${VANTO_TEST_VST3_DIR} instead and is left out of
# vanto_all_bundles.

# Every bundle compiles JUCE's VST3 client with the state reading guarded.
include(VantoJuceVst3Client)

set(VANTO_COMPANY_NAME "Vanto Audio")
set(VANTO_MANUFACTURER_CODE "Vnto")
set_property(GLOBAL PROPERTY VANTO_PLUGIN_TARGETS "")

# Builds every bundle of the suite.
add_custom_target(vanto_all_bundles)

function(vanto_add_plugin target)
    cmake_parse_arguments(ARG "TEST_FIXTURE" "PRODUCT_NAME;PLUGIN_NAME;PLUGIN_CODE;VERSION"
                              "VST3_CATEGORIES;SOURCES;LIBRARIES" ${ARGN})
    if(NOT ARG_VERSION)
        set(ARG_VERSION "${PROJECT_VERSION}")
    endif()
    if(NOT ARG_PLUGIN_NAME)
        set(ARG_PLUGIN_NAME "${ARG_PRODUCT_NAME}")
    endif()
    if(ARG_TEST_FIXTURE)
        set(copy_dir "${VANTO_TEST_VST3_DIR}")
    else()
        set(copy_dir "${VANTO_VST3_DIR}")
    endif()

    juce_add_plugin(${target}
        VERSION "${ARG_VERSION}"
        COMPANY_NAME "${VANTO_COMPANY_NAME}"
        PRODUCT_NAME "${ARG_PRODUCT_NAME}"
        PLUGIN_NAME "${ARG_PLUGIN_NAME}"
        PLUGIN_MANUFACTURER_CODE "${VANTO_MANUFACTURER_CODE}"
        PLUGIN_CODE "${ARG_PLUGIN_CODE}"
        FORMATS VST3
        VST3_CATEGORIES ${ARG_VST3_CATEGORIES}
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS TRUE
        COPY_PLUGIN_AFTER_BUILD TRUE
        VST3_COPY_DIR "${copy_dir}")

    # JUCE moves "Fx" to the front of the category list; hosts get the categories exactly in the
    # order given here.
    list(JOIN ARG_VST3_CATEGORIES "|" category_string)
    foreach(property COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS)
        get_target_property(defs ${target} ${property})
        list(FILTER defs EXCLUDE REGEX "^JucePlugin_Vst3Category=")
        list(APPEND defs "JucePlugin_Vst3Category=\"${category_string}\"")
        set_target_properties(${target} PROPERTIES ${property} "${defs}")
    endforeach()
    set_target_properties(${target} PROPERTIES
        VANTO_VST3_CATEGORY_STRING "${category_string}"
        VANTO_VST3_COPY_DIR "${copy_dir}")

    target_sources(${target} PRIVATE ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} vanto_juce vanto_warnings)
    set_property(GLOBAL APPEND PROPERTY VANTO_PLUGIN_TARGETS ${target})
    if(NOT ARG_TEST_FIXTURE)
        add_dependencies(vanto_all_bundles ${target}_VST3)
    endif()
endfunction()
