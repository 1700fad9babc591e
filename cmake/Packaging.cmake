# Desktop integration (launcher, icons, AppStream metainfo) and the Debian package built by
# `cpack -G DEB`. The programs themselves are installed by src/.
include(GNUInstallDirs)

set(CORVENNA_APP_ID "io.github.corvenna.Corvenna")
set(CORVENNA_RESOURCES "${PROJECT_SOURCE_DIR}/resources")
set(CORVENNA_ICON_SIZES 16 32 48 64 128 256)

if(CORVENNA_BUILD_GUI)
  install(FILES "${CORVENNA_RESOURCES}/corvenna.desktop"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  install(FILES "${CORVENNA_RESOURCES}/${CORVENNA_APP_ID}.metainfo.xml"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
  install(FILES "${CORVENNA_RESOURCES}/icons/corvenna.svg"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
  foreach(size IN LISTS CORVENNA_ICON_SIZES)
    install(FILES "${CORVENNA_RESOURCES}/icons/corvenna-${size}.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
            RENAME corvenna.png)
  endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME corvenna)
set(CPACK_PACKAGE_VENDOR "Corvenna developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop backlink checker")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME corvenna)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Corvenna developers")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary on the synopsis line and indents this text under it.
set(CPACK_PACKAGE_DESCRIPTION
    "Corvenna checks a list of backlink pages: for every page it downloads the
page, finds the link to your URL, reports its anchor text and whether it may
be followed, and looks up the page's PageRank. Four pages are checked at
once; the results fill a sortable table that can be saved as a project,
reopened and checked again, or exported as CSV or as an HTML report. The
package also holds corvenna-check, the same check from the command line.")
# dpkg-shlibdeps finds the Qt and curl libraries the programs link; what it cannot see are the
# plug-ins Qt loads at run time: the X11/Wayland platform plug-ins (qt6-qpa-plugins) and the
# multimedia backends behind the chime, which Debian 12 ships inside libqt6multimedia6 itself
# (its sound output talks to the desktop's PulseAudio or PipeWire server). https pages are
# verified against the system's certificate store.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6multimedia6, qt6-qpa-plugins, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
