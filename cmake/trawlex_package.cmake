# The Linux bundle. `cmake --install` lays out what a Debian user installs: the executable, its
# desktop entry and its icons in the hicolor theme under the app's identifier; CPack's DEB
# generator packs the same tree with the Debian packages that the executable links against.
include(GNUInstallDirs)

set(TRAWLEX_APP_ID com.trawlex.app)
set(TRAWLEX_ICONS ${PROJECT_SOURCE_DIR}/config/icons)
set(TRAWLEX_HICOLOR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

install(TARGETS trawlex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/config/${TRAWLEX_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The theme's directory names the size in device pixels, so the 2x picture of 128x128 is 256x256.
foreach(pair IN ITEMS "32x32.png:32x32" "128x128.png:128x128" "128x128@2x.png:256x256")
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 file)
  list(GET pair 1 size)
  install(FILES ${TRAWLEX_ICONS}/${file} DESTINATION ${TRAWLEX_HICOLOR}/${size}/apps RENAME ${TRAWLEX_APP_ID}.png)
endforeach()
install(FILES ${TRAWLEX_ICONS}/icon.svg DESTINATION ${TRAWLEX_HICOLOR}/scalable/apps RENAME ${TRAWLEX_APP_ID}.svg)

set(TRAWLEX_PACKAGE_MAINTAINER "Trawlex developers <trawlex@localhost>" CACHE STRING
  "The Maintainer field of the .deb")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trawlex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop log viewer with a command-line client")
set(CPACK_PACKAGE_CONTACT ${TRAWLEX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Depends comes from the libraries the executable links against (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The pipe helper script that the app installs forwards with netcat-openbsd's `nc -N -U`.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS netcat-openbsd)
# A RelWithDebInfo build carries its debug info; the package does not.
set(CPACK_STRIP_FILES ON)
include(CPack)
