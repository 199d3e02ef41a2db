# JUCE's modules, compiled once into static libraries that every plug-in, test and
# benchmark links, instead of once per plug-in.
#
#   vanto_juce       the modules the plug-ins use (no plug-in hosting)
#   vanto_juce_host  the modules a plug-in host needs, with VST3 hosting switched on;
#                    only the test hosts link it, so no plug-in carries hosting code.

include(VantoJuceCore)

find_package(PkgConfig REQUIRED)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)

set(VANTO_JUCE_COMMON_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_FLAC=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    # Lets tests run the message loop for a while (runDispatchLoopUntil); plug-in code opens no modal loop.
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

function(vanto_make_juce_library name)
    cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS" ${ARGN})
    add_library(${name} STATIC)
    target_link_libraries(${name}
        PRIVATE ${ARG_MODULES}
        # Debian's JUCE decodes images with the system's libpng and libjpeg.
        PUBLIC juce::juce_recommended_config_flags juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_compile_definitions(${name} PUBLIC ${VANTO_JUCE_COMMON_DEFINITIONS} ${ARG_DEFINITIONS})
    # Consumers see the modules' headers and configuration macros without compiling them again.
    target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    # Under the sanitisers the modules, the longest units of the build by far (juce_gui_basics
    # alone took over 13 minutes at -O2 with ASan and UBSan), compile at -O1: the sanitisers
    # check the same code there, and the sanitiser builds wait for them far less.
    if(VANTO_SANITIZE)
        target_compile_options(${name} PRIVATE -O1)
    endif()
    set_target_properties(${name} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()

vanto_make_juce_library(vanto_juce
    MODULES
        juce::juce_core juce::juce_events juce::juce_data_structures
        juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
        juce::juce_audio_basics juce::juce_audio_formats juce::juce_audio_processors
        juce::juce_dsp juce::juce_osc
    DEFINITIONS
        # JUCE's dsp module runs its FFT on FFTW, linked at build time.
        JUCE_DSP_USE_STATIC_FFTW=1)
target_link_libraries(vanto_juce PUBLIC PkgConfig::FFTW3F)

if(VANTO_BUILD_TESTS)
    vanto_make_juce_library(vanto_juce_host
        MODULES
            juce::juce_core juce::juce_events juce::juce_data_structures
            juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
            juce::juce_audio_basics juce::juce_audio_processors
        DEFINITIONS
            JUCE_PLUGINHOST_VST3=1
            JUCE_PLUGINHOST_LADSPA=0)
endif()
