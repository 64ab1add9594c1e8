# Installation layout and packaging. `cmake --install` lays out exactly what the
# application reads at run time:
#   <bindir>/lumora-vpn[.exe]
#   <bindir>/data/lumora_assets/third_party/sing-box/sing-box-version.json
#   <bindir>/data/lumora_assets/third_party/sing-box/sing-box.exe   (real core, or the stand-in in a development build)
#   <bindir>/data/lumora_assets/assets/earth_surface_2048.png, earth_clouds_2048.jpg
# The icons are compiled into the executable as Qt resources. The licences of the
# imagery and the icons go beside the documentation.
include(GNUInstallDirs)

if(WIN32)
  # A flat folder, as Qt's deployment tool expects.
  set(LUMORA_INSTALL_BINDIR ".")
  set(LUMORA_INSTALL_DOCDIR "licenses")
else()
  set(LUMORA_INSTALL_BINDIR "${CMAKE_INSTALL_BINDIR}")
  set(LUMORA_INSTALL_DOCDIR "${CMAKE_INSTALL_DOCDIR}")
endif()
set(LUMORA_INSTALL_DATADIR "${LUMORA_INSTALL_BINDIR}/data/${LUMORA_DATA_DIRNAME}")

if(TARGET lumora-vpn)
  install(TARGETS lumora-vpn RUNTIME DESTINATION ${LUMORA_INSTALL_BINDIR} COMPONENT application)
endif()

install(FILES ${LUMORA_DATA_DIR}/third_party/sing-box/sing-box-version.json
        DESTINATION ${LUMORA_INSTALL_DATADIR}/third_party/sing-box COMPONENT application)
if(EXISTS ${PROJECT_SOURCE_DIR}/third_party/sing-box/sing-box.exe)
  # The real core placed there for a Windows package.
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/third_party/sing-box/sing-box.exe
          DESTINATION ${LUMORA_INSTALL_DATADIR}/third_party/sing-box COMPONENT application)
elseif(TARGET sim-sing-box)
  # Development build: the stand-in core, where the real one would be.
  install(TARGETS sim-sing-box RUNTIME DESTINATION ${LUMORA_INSTALL_DATADIR}/third_party/sing-box
          COMPONENT application)
endif()

# The TLS backend the service's https address needs, in the tls/ folder beside the
# executable where Qt looks for it (on Windows the deployment step puts the Schannel
# backend there). Without it every call fails on a machine whose Qt lacks one.
# Debian's Qt does not import its plugin targets with the module; ask for this one.
if(NOT WIN32 AND NOT TARGET Qt6::QTlsBackendOpenSSLPlugin)
  find_package(Qt6QTlsBackendOpenSSLPlugin CONFIG QUIET HINTS ${Qt6Network_DIR})
endif()
if(NOT WIN32 AND TARGET Qt6::QTlsBackendOpenSSLPlugin)
  install(FILES $<TARGET_FILE:Qt6::QTlsBackendOpenSSLPlugin>
          DESTINATION ${LUMORA_INSTALL_BINDIR}/tls COMPONENT application)
endif()

install(FILES ${LUMORA_EARTH_SURFACE} ${LUMORA_EARTH_CLOUDS}
        DESTINATION ${LUMORA_INSTALL_DATADIR}/assets COMPONENT application)

if(WIN32)
  include(${PROJECT_SOURCE_DIR}/cmake/WindowsDeploy.cmake)
endif()

install(FILES ${LUMORA_NPM_DIR}/three-globe/LICENSE
        DESTINATION ${LUMORA_INSTALL_DOCDIR} RENAME three-globe.LICENSE.txt COMPONENT application)
install(FILES ${LUMORA_NPM_DIR}/@material-design-icons/svg/LICENSE
        DESTINATION ${LUMORA_INSTALL_DOCDIR} RENAME material-design-icons.LICENSE.txt COMPONENT application)
install(FILES ${PROJECT_SOURCE_DIR}/docs/third-party.md DESTINATION ${LUMORA_INSTALL_DOCDIR} COMPONENT application)

# CPack: a Linux archive here; a ZIP of the same layout on Windows (the installer
# and code signing are separate steps, see README).
set(CPACK_PACKAGE_NAME "LumoraVPN")
set(CPACK_PACKAGE_VENDOR "Lumora")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lumora VPN desktop client")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
if(WIN32)
  set(CPACK_PACKAGE_FILE_NAME "LumoraVPN-${PROJECT_VERSION}-win64")
else()
  set(CPACK_PACKAGE_FILE_NAME "LumoraVPN-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
endif()
if(WIN32)
  set(CPACK_GENERATOR "ZIP")
else()
  set(CPACK_GENERATOR "TGZ")
endif()
set(CPACK_STRIP_FILES TRUE)
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/node_modules/" "/\\\\.demo/")
include(CPack)

if(LUMORA_DEV_TOOLS AND TARGET lumora-vpn AND NOT WIN32)
  add_test(NAME install_layout COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
           -DPREFIX=${CMAKE_BINARY_DIR}/install-layout-check -DBINDIR=${LUMORA_INSTALL_BINDIR}
           -DDATADIR=${LUMORA_INSTALL_DATADIR} -DTLS_CHECK=$<TARGET_FILE:lumora-tls-check> -DNM=${CMAKE_NM}
           -P ${PROJECT_SOURCE_DIR}/cmake/CheckInstallLayout.cmake)
endif()
