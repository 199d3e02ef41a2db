# Applies one of the repository's patches to copies of Debian's JUCE sources, at configure time.
#
#   vanto_patch_juce_copy(<patch> <modules folder> <scratch folder> <why it matters> <files>...)
#
# Copies each file (relative to the modules folder) into the scratch folder and applies the patch
# there exactly (no fuzz). The JUCE source itself is not part of the repository: when Debian's
# file changes so that the patch no longer applies, configuring stops and says so, because
# building with the unpatched source would bring back the fault it mends.
function(vanto_patch_juce_copy patch modules scratch why)
    find_program(VANTO_PATCH_PROGRAM patch)
    if(NOT VANTO_PATCH_PROGRAM)
        message(FATAL_ERROR "The program 'patch' is needed to patch JUCE's sources (Debian package patch)")
    endif()

    file(REMOVE_RECURSE "${scratch}")
    foreach(relative IN LISTS ARGN)
        if(NOT EXISTS "${modules}/${relative}")
            message(FATAL_ERROR "JUCE's source ${modules}/${relative} is missing (Debian package juce-modules-source)")
        endif()
        get_filename_component(folder "${relative}" DIRECTORY)
        file(MAKE_DIRECTORY "${scratch}/${folder}")
        file(COPY "${modules}/${relative}" DESTINATION "${scratch}/${folder}")
        set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${modules}/${relative}")
    endforeach()
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch}")

    execute_process(
        COMMAND "${VANTO_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch
                --reject-file=- -p1 -d "${scratch}" -i "${patch}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR
            "The patch ${patch} no longer applies to JUCE's ${ARGN} in ${modules} "
            "(JUCE ${JUCE_VERSION} from Debian). ${why} Update the patch for this JUCE source.\n${output}")
    endif()
endfunction()

# Puts `replacement` in place of `unit` among the sources an interface library of JUCE's hands to
# whatever links it.
function(vanto_swap_juce_unit target unit replacement)
    get_target_property(sources ${target} INTERFACE_SOURCES)
    list(FIND sources "${unit}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "JUCE's target ${target} no longer lists ${unit}: the patched copy cannot be put in its place")
    endif()
    list(REMOVE_AT sources ${at})
    list(APPEND sources "${replacement}")
    set_property(TARGET ${target} PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()
