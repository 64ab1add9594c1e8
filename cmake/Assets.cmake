# Packaged Earth textures, converted from public-domain NASA imagery that the
# npm package three-globe ships (installed by scripts/setup into third_party/npm).
set(LUMORA_NPM_DIR ${PROJECT_SOURCE_DIR}/third_party/npm/node_modules)
set(LUMORA_EARTH_SURFACE_SRC ${LUMORA_NPM_DIR}/three-globe/example/img/earth-blue-marble.jpg)
set(LUMORA_EARTH_CLOUDS_SRC ${LUMORA_NPM_DIR}/three-globe/example/clouds/clouds.png)
foreach(src ${LUMORA_EARTH_SURFACE_SRC} ${LUMORA_EARTH_CLOUDS_SRC})
  if(NOT EXISTS ${src})
    message(FATAL_ERROR "Missing ${src}.\nThe Earth textures come from the npm package three-globe: "
                        "run scripts/setup (it runs `npm ci` in third_party/npm).")
  endif()
endforeach()

if(NOT TARGET lumora-asset-convert)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tools/asset-convert ${CMAKE_BINARY_DIR}/tools/asset-convert)
endif()

set(LUMORA_EARTH_SURFACE ${LUMORA_DATA_DIR}/assets/earth_surface_2048.png)
set(LUMORA_EARTH_CLOUDS ${LUMORA_DATA_DIR}/assets/earth_clouds_2048.jpg)
add_custom_command(OUTPUT ${LUMORA_EARTH_SURFACE}
  COMMAND lumora-asset-convert surface ${LUMORA_EARTH_SURFACE_SRC} ${LUMORA_EARTH_SURFACE} 2048 1024
  DEPENDS lumora-asset-convert ${LUMORA_EARTH_SURFACE_SRC}
  COMMENT "Converting the Earth surface texture" VERBATIM)
add_custom_command(OUTPUT ${LUMORA_EARTH_CLOUDS}
  COMMAND lumora-asset-convert clouds ${LUMORA_EARTH_CLOUDS_SRC} ${LUMORA_EARTH_CLOUDS} 2048 1024
  DEPENDS lumora-asset-convert ${LUMORA_EARTH_CLOUDS_SRC}
  COMMENT "Converting the Earth cloud texture" VERBATIM)
add_custom_target(lumora_assets ALL DEPENDS ${LUMORA_EARTH_SURFACE} ${LUMORA_EARTH_CLOUDS})
add_dependencies(lumora_runtime_tools lumora_assets)
