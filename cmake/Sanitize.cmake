# Sanitizer build: every report ends the process, so a test or a fuzz run fails on it.
set(LUMORA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(LUMORA_FUZZER_ENGINE ON)
  # Coverage for libFuzzer in every library, so the fuzz targets link against the same
  # objects the tests use. Clang 14 cannot combine the "function" check with coverage in
  # coroutines ("Cannot represent a difference across sections").
  list(APPEND LUMORA_SANITIZER_FLAGS -fsanitize=fuzzer-no-link -fno-sanitize=function)
else()
  set(LUMORA_FUZZER_ENGINE OFF)
endif()
add_compile_options(${LUMORA_SANITIZER_FLAGS})
add_link_options(-fsanitize=address,undefined)
# Reports need every frame with its file and line, not full debug information, and
# the sanitizers' own checks matter more than -O2: a lighter compile for a build that
# CI makes from nothing on a new machine.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only -DNDEBUG")
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only -DNDEBUG")
else()
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
endif()
