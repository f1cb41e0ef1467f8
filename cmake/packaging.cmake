# Installation as a desktop program and the Debian package built from it with CPack:
#   cmake --build build/release --target package
#       ->  zephyra5-decoder_<version>-<revision>_<arch>.deb
include(GNUInstallDirs)

# The Debian revision of this packaging of the upstream version.
set(ZEPHYRA_DEBIAN_REVISION 1)

set(ZEPHYRA_DIST ${PROJECT_SOURCE_DIR}/dist)
set(ZEPHYRA_DIST_OUT ${PROJECT_BINARY_DIR}/dist)
set(ZEPHYRA_METAINFO_ID org.example.zephyra5_decoder)

# Files that carry the version, and their compressed forms (gzip -n: no name or time inside).
# The manual page's OPTIONS and EXIT STATUS sections come from the tables behind --help: a
# small tool of the program's own code puts them in at build time.
configure_file(${ZEPHYRA_DIST}/zephyra5-decoder.1.in ${ZEPHYRA_DIST_OUT}/zephyra5-decoder.1.in
    @ONLY)
add_executable(zephyra_man_page ${PROJECT_SOURCE_DIR}/src/app/man_page_tool.cpp)
target_link_libraries(zephyra_man_page PRIVATE zephyra_app)
add_custom_command(OUTPUT ${ZEPHYRA_DIST_OUT}/zephyra5-decoder.1
    COMMAND zephyra_man_page ${ZEPHYRA_DIST_OUT}/zephyra5-decoder.1.in
            ${ZEPHYRA_DIST_OUT}/zephyra5-decoder.1
    DEPENDS zephyra_man_page ${ZEPHYRA_DIST_OUT}/zephyra5-decoder.1.in
    COMMENT "Writing the manual page with the program's options")
configure_file(${ZEPHYRA_DIST}/changelog.Debian.in ${ZEPHYRA_DIST_OUT}/changelog.Debian @ONLY)
configure_file(${ZEPHYRA_DIST}/zephyra5-decoder.metainfo.xml.in
    ${ZEPHYRA_DIST_OUT}/${ZEPHYRA_METAINFO_ID}.metainfo.xml @ONLY)
set(compressed)
foreach(name zephyra5-decoder.1 changelog.Debian)
    add_custom_command(OUTPUT ${ZEPHYRA_DIST_OUT}/${name}.gz
        COMMAND gzip -9nf -k ${ZEPHYRA_DIST_OUT}/${name}
        DEPENDS ${ZEPHYRA_DIST_OUT}/${name}
        COMMENT "Compressing ${name}")
    list(APPEND compressed ${ZEPHYRA_DIST_OUT}/${name}.gz)
endforeach()
add_custom_target(zephyra_dist_files ALL DEPENDS ${compressed})

install(TARGETS zephyra5-decoder RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ZEPHYRA_DIST}/zephyra5-decoder.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ZEPHYRA_DIST}/zephyra5-decoder.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
install(FILES ${ZEPHYRA_DIST}/zephyra5-decoder.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${ZEPHYRA_DIST}/zephyra5-decoder-mime.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME zephyra5-decoder.xml)
install(FILES ${ZEPHYRA_DIST_OUT}/${ZEPHYRA_METAINFO_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${ZEPHYRA_DIST_OUT}/zephyra5-decoder.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ZEPHYRA_DIST}/conf.ini DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME conf.ini.example)
install(FILES ${ZEPHYRA_DIST}/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME zephyra5-decoder)
install(FILES ${ZEPHYRA_DIST}/copyright ${ZEPHYRA_DIST_OUT}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package. Its version is the project's, the one behind --version.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zephyra5-decoder)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The first packaging of each upstream version: "0.1-1", so that Debian's tools see a package
# of upstream sources rather than a native one.
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZEPHYRA_DEBIAN_REVISION})
set(CPACK_PACKAGE_VENDOR "The ZEPHYRA-5 decoder developers")
set(CPACK_PACKAGE_CONTACT "The ZEPHYRA-5 decoder developers <zephyra5@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "telemetry decoder for the satellite ZEPHYRA-5")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The long description; the synopsis line is CPACK_PACKAGE_DESCRIPTION_SUMMARY.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A desktop decoder for the telemetry beacons of the small satellite ZEPHYRA-5,
for the radio amateurs who receive it. It reads KISS log files and SatNOGS CSV
exports, receives live KISS frames as a TCP client of a soundmodem or TNC,
decodes the nine telemetry channels of every beacon and the on-board clock,
charts them, writes CSV and TLM reports and keeps a daily KISS log of the live
stream.")
include(CPack)
