# What a Windows executable carries besides its code: version information made from the
# project version and build number, the application manifest and the icon, which is
# rendered at build time from the same artwork the window uses.
set(LUMORA_APP_ICON_ARTWORK ${PROJECT_SOURCE_DIR}/src/ui/icons/lumora_app_icon.svg)

if(NOT LUMORA_BUILD_NUMBER MATCHES "^[0-9]+$" OR LUMORA_BUILD_NUMBER GREATER 65535)
  message(FATAL_ERROR "LUMORA_BUILD_NUMBER must be a whole number up to 65535 for the version resource")
endif()

if(NOT TARGET lumora-winbuild)
  # A native Windows build (MSVC) builds the converter itself.
  add_subdirectory(${PROJECT_SOURCE_DIR}/tools/winbuild ${CMAKE_BINARY_DIR}/tools/winbuild)
endif()

function(lumora_windows_resources target)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(LUMORA_ICO_FILE ${out}/lumora-vpn.ico)
  set(LUMORA_MANIFEST_FILE ${out}/lumora-vpn.manifest)
  set(LUMORA_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${LUMORA_BUILD_NUMBER}")
  set(LUMORA_FILE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${LUMORA_BUILD_NUMBER}")
  set(LUMORA_PRODUCT_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}+${LUMORA_BUILD_NUMBER}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/lumora-vpn.manifest ${LUMORA_MANIFEST_FILE} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/lumora-vpn.rc.in ${out}/${target}.rc @ONLY)
  add_custom_command(OUTPUT ${LUMORA_ICO_FILE}
    COMMAND lumora-winbuild ico ${LUMORA_APP_ICON_ARTWORK} ${LUMORA_ICO_FILE}
    DEPENDS ${LUMORA_APP_ICON_ARTWORK}
    COMMENT "Rendering the application icon" VERBATIM)
  set_source_files_properties(${out}/${target}.rc PROPERTIES OBJECT_DEPENDS "${LUMORA_ICO_FILE};${LUMORA_MANIFEST_FILE}")
  target_sources(${target} PRIVATE ${out}/${target}.rc ${LUMORA_ICO_FILE})
endfunction()
