# What a Debian package carries besides the programs: the copyright, the changelog, the README and a man page
# per program (made from its --help by help2man, so the options are written once), with the binaries stripped and
# their debug information in a package of its own.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/orvane-update)
install(TARGETS orvane-image RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES copyright DESTINATION ${doc_dir})
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION ${doc_dir})

# Debian wants its changelogs and man pages compressed, without a time stamp that would change each build.
function(orvane_gzip output source)
    add_custom_command(
        OUTPUT "${output}.gz"
        COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${output}"
        COMMAND gzip -9nf "${output}"
        DEPENDS "${source}"
        VERBATIM)
endfunction()

orvane_gzip("${CMAKE_CURRENT_BINARY_DIR}/changelog" "${CMAKE_CURRENT_SOURCE_DIR}/changelog")
set(package_docs "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz" DESTINATION ${doc_dir})

find_program(ORVANE_HELP2MAN help2man)
if(ORVANE_HELP2MAN)
    set(man_orvane-update "update the OS of a Pelko Orvane synthesizer over USB")
    set(man_orvane-driver "install, check and remove the Pelko Orvane's USB access package")
    set(man_orvane-image "build and check Pelko Orvane OS images")
    foreach(program orvane-update orvane-driver orvane-image)
        set(page "${CMAKE_CURRENT_BINARY_DIR}/${program}.1")
        add_custom_command(
            OUTPUT "${page}"
            COMMAND "${ORVANE_HELP2MAN}" --no-info --no-discard-stderr "--name=${man_${program}}"
                    "--version-string=${PROJECT_VERSION}" --output "${page}" $<TARGET_FILE:${program}>
            DEPENDS ${program}
            VERBATIM)
        orvane_gzip("${page}" "${page}")
        list(APPEND package_docs "${page}.gz")
        install(FILES "${page}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
else()
    message(STATUS "help2man not found: the package goes without man pages")
endif()
add_custom_target(package_docs ALL DEPENDS ${package_docs})

# Debian shows the description as it stands: its lines stay within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "The tool replaces the operating system (the firmware) of the Pelko Orvane
synthesizer over USB with the OS image it carries. Connect the instrument and
press Update: the tool reads the instrument's image versions, restarts it into
its update image, erases the flash it needs, sends the image in checksummed
blocks, restarts the instrument and checks that it reports the carried version.

Labs and repair shops run the same update from the console (orvane-update
--cli), with exit statuses, JSON output and a support log. The package also
holds the access rule that lets the user at the seat open the instrument, the
driver tools (orvane-driver) and the image tool (orvane-image).")
# RelWithDebInfo binaries go stripped into the package; their debug information into orvane-update-dbgsym.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
