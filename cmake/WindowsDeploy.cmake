# The Windows package beside lumora-vpn.exe: the Qt and MinGW runtime DLLs and the Qt
# plugins windeployqt would place for this application, and their licences.
# (windeployqt itself only runs on Windows; the list is short and checked by a test.)
set(LUMORA_QT_LIBRARIES Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Svg)
foreach(lib ${LUMORA_QT_LIBRARIES})
  install(FILES $<TARGET_FILE:${lib}> DESTINATION ${LUMORA_INSTALL_BINDIR} COMPONENT application)
endforeach()

# plugin target, folder under plugins/
set(LUMORA_QT_PLUGINS
  Qt6::QWindowsIntegrationPlugin platforms
  Qt6::QWindowsVistaStylePlugin styles
  Qt6::QSchannelBackendPlugin tls
  Qt6::QTlsBackendCertOnlyPlugin tls
  Qt6::QGifPlugin imageformats
  Qt6::QICOPlugin imageformats
  Qt6::QJpegPlugin imageformats
  Qt6::QSvgPlugin imageformats
  Qt6::QSvgIconPlugin iconengines)
list(LENGTH LUMORA_QT_PLUGINS n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET LUMORA_QT_PLUGINS ${i} plugin)
  list(GET LUMORA_QT_PLUGINS ${j} folder)
  if(NOT TARGET ${plugin})
    message(FATAL_ERROR "Qt for Windows lacks the plugin ${plugin}")
  endif()
  install(FILES $<TARGET_FILE:${plugin}> DESTINATION ${LUMORA_INSTALL_BINDIR}/${folder} COMPONENT application)
endforeach()

# The MinGW C++ runtime every DLL above and the executable link against.
if(MINGW)
  foreach(dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "MinGW runtime ${dll} not found (${CMAKE_CXX_COMPILER} -print-file-name)")
    endif()
    install(FILES ${path} DESTINATION ${LUMORA_INSTALL_BINDIR} COMPONENT application)
  endforeach()
endif()

# Licences of what the package carries: Qt (LGPL-3.0, from the Qt SVG release, whose
# licence folder is Qt's), QCoro (MIT, linked in statically) and the MinGW runtime.
set(lic ${CMAKE_BINARY_DIR}/windows-licenses)
file(ARCHIVE_EXTRACT INPUT ${PROJECT_SOURCE_DIR}/third_party/vendor/qtsvg-6.4.2.tar.xz DESTINATION ${lic}/qt
     PATTERNS "*/LICENSES/LGPL-3.0-only.txt" "*/LICENSES/GPL-2.0-only.txt" "*/LICENSES/GPL-3.0-only.txt")
file(ARCHIVE_EXTRACT INPUT ${PROJECT_SOURCE_DIR}/third_party/vendor/qcoro-0.8.0.tar.xz DESTINATION ${lic}/qcoro
     PATTERNS "*/LICENSE")
file(GLOB_RECURSE qt_licenses ${lic}/qt/*.txt)
file(GLOB_RECURSE qcoro_license ${lic}/qcoro/*/LICENSE)
foreach(f ${qt_licenses})
  get_filename_component(name ${f} NAME)
  install(FILES ${f} DESTINATION ${LUMORA_INSTALL_DOCDIR} RENAME Qt.${name} COMPONENT application)
endforeach()
install(FILES ${qcoro_license} DESTINATION ${LUMORA_INSTALL_DOCDIR} RENAME QCoro.LICENSE.txt COMPONENT application)
foreach(pkg gcc-mingw-w64-base mingw-w64-common)
  if(EXISTS /usr/share/doc/${pkg}/copyright)
    install(FILES /usr/share/doc/${pkg}/copyright DESTINATION ${LUMORA_INSTALL_DOCDIR}
            RENAME ${pkg}.copyright.txt COMPONENT application)
  endif()
endforeach()
