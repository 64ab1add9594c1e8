# Lists the Windows zip and fails on anything missing or unexpected.
# cmake -DZIP=... -DVERSION=1.0.0 -DSING_BOX_VERSION=... -DWITH_CORE=TRUE|FALSE -P CheckWindowsPackage.cmake
if(NOT EXISTS "${ZIP}")
  message(FATAL_ERROR "No package at ${ZIP} (scripts/build-windows makes it with cpack)")
endif()
set(root "LumoraVPN-${VERSION}-win64")
set(expected
  lumora-vpn.exe
  Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Network.dll Qt6Svg.dll
  libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll
  platforms/qwindows.dll
  styles/qwindowsvistastyle.dll
  tls/qschannelbackend.dll tls/qcertonlybackend.dll
  imageformats/qgif.dll imageformats/qico.dll imageformats/qjpeg.dll imageformats/qsvg.dll
  iconengines/qsvgicon.dll
  data/lumora_assets/third_party/sing-box/sing-box-version.json
  data/lumora_assets/assets/earth_surface_2048.png
  data/lumora_assets/assets/earth_clouds_2048.jpg
  licenses/three-globe.LICENSE.txt licenses/material-design-icons.LICENSE.txt licenses/third-party.md
  licenses/Qt.LGPL-3.0-only.txt licenses/Qt.GPL-2.0-only.txt licenses/Qt.GPL-3.0-only.txt
  licenses/QCoro.LICENSE.txt licenses/gcc-mingw-w64-base.copyright.txt licenses/mingw-w64-common.copyright.txt)
if(WITH_CORE)
  list(APPEND expected data/lumora_assets/third_party/sing-box/sing-box.exe)
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ZIP} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Cannot list ${ZIP}")
endif()
string(REPLACE "\n" ";" entries "${listing}")
set(found)
foreach(e ${entries})
  if(e MATCHES "/$" OR e STREQUAL "")
    continue() # folders
  endif()
  if(NOT e MATCHES "^${root}/")
    message(SEND_ERROR "Outside the package folder: ${e}")
    continue()
  endif()
  string(REGEX REPLACE "^${root}/" "" rel "${e}")
  list(APPEND found ${rel})
endforeach()
set(missing ${expected})
list(REMOVE_ITEM missing ${found})
set(unexpected ${found})
list(REMOVE_ITEM unexpected ${expected})
if(missing)
  message(SEND_ERROR "Missing from the package: ${missing}")
endif()
if(unexpected)
  message(SEND_ERROR "Not expected in the package: ${unexpected}")
endif()

# The version file names the packaged core.
set(tmp ${CMAKE_CURRENT_BINARY_DIR}/check-windows-package)
file(REMOVE_RECURSE ${tmp})
file(MAKE_DIRECTORY ${tmp})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP} ${root}/data/lumora_assets/third_party/sing-box/sing-box-version.json
                WORKING_DIRECTORY ${tmp})
file(READ ${tmp}/${root}/data/lumora_assets/third_party/sing-box/sing-box-version.json json)
string(JSON v GET "${json}" version)
if(NOT v STREQUAL SING_BOX_VERSION)
  message(SEND_ERROR "sing-box-version.json says ${v}, expected ${SING_BOX_VERSION}")
endif()
file(REMOVE_RECURSE ${tmp})
list(LENGTH found count)
message(STATUS "${ZIP}: ${count} files, as expected")
