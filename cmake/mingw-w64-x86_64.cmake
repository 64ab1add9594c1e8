# Cross toolchain for 64-bit Windows: Debian's mingw-w64 with posix threads (std::thread,
# std::mutex and friends need them). LUMORA_WINDOWS_PREFIX is the folder that holds Qt, QCoro,
# GoogleTest and nlohmann_json built for Windows (scripts/windows-toolchain prints it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_lumora_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_lumora_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_lumora_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_lumora_triple}-windres)
set(CMAKE_AR ${_lumora_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_lumora_triple}-gcc-ranlib-posix CACHE FILEPATH "")

# Try-compiles see the same prefix as the project.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMORA_WINDOWS_PREFIX)
if(NOT LUMORA_WINDOWS_PREFIX AND DEFINED ENV{LUMORA_WINDOWS_PREFIX})
  set(LUMORA_WINDOWS_PREFIX "$ENV{LUMORA_WINDOWS_PREFIX}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${_lumora_triple})
if(LUMORA_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${LUMORA_WINDOWS_PREFIX}")
endif()
# Host programs (moc, rcc, the asset converter) run here; libraries and headers come from the target.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
