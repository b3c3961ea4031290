# Installing (cmake --install) and the Debian package (cmake --build build --target package): the
# programs, the desktop entry and AppStream metainfo named after the application id, the icons, the
# manual pages and the package's documents.
include(GNUInstallDirs)
set(ORVEL_APP_ID app.orvel.Orvel)

install(TARGETS orvel orvel-headless RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET orvel-catalogue)
  install(TARGETS orvel-catalogue RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES data/${ORVEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/${ORVEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY data/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# Manual pages and the changelog go in compressed, as Debian's policy asks (gzip -n: no name or time,
# so the package is the same from build to build).
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(ORVEL_COMPRESSED_DIR ${CMAKE_BINARY_DIR}/compressed)
set(ORVEL_COMPRESSED_FILES)
function(orvel_compress source name)
  set(output ${ORVEL_COMPRESSED_DIR}/${name}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVEL_COMPRESSED_DIR}
    COMMAND ${GZIP_EXECUTABLE} -9n -c ${CMAKE_SOURCE_DIR}/${source} > ${output}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source}
    VERBATIM)
  set(ORVEL_COMPRESSED_FILES ${ORVEL_COMPRESSED_FILES} ${output} PARENT_SCOPE)
endfunction()
foreach(page orvel orvel-headless orvel-catalogue)
  orvel_compress(data/man/${page}.1 ${page}.1)
  install(FILES ${ORVEL_COMPRESSED_DIR}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
orvel_compress(packaging/changelog changelog)
add_custom_target(orvel-compressed-docs ALL DEPENDS ${ORVEL_COMPRESSED_FILES})
install(FILES ${ORVEL_COMPRESSED_DIR}/changelog.gz packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvel)

# The Debian package: orvel_VERSION_ARCH.deb. Libraries the programs link come from dpkg-shlibdeps;
# what they start or load by name is listed by hand: GStreamer's plug-ins for the web view's audio
# (DASH and FLAC in MP4), ffmpeg for the catalogue's streams; fonts for every script, Apertium for
# offline lyrics translation.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Orvel developers")
set(CPACK_PACKAGE_CONTACT "The Orvel developers <dev@orvel.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop music-streaming player")
# The package's long description, under the summary line; CPack indents it and marks the empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Orvel searches a music catalogue for tracks, artists and albums, streams
them, and shows lyrics that scroll with the music. It keeps playlists on the
catalogue server, downloads tracks for listening offline, and answers the
desktop's media keys.

The package also holds orvel-catalogue, a catalogue server for one's own
music folders, and orvel-headless, which serves the page to any browser.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://orvel.app/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-good, gstreamer1.0-libav, ffmpeg")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, fonts-noto-color-emoji, apertium")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
