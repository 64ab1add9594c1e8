# Shared build helpers. Subsystem folders glob their sources so that adding a
# file never needs a CMake edit.

set(LUMORA_WARNINGS -Wall -Wextra)
if(MSVC)
  set(LUMORA_WARNINGS /W4)
endif()

# lumora_subsystem(name DEPS ...): static library lumora_<name> from src/<name>.
function(lumora_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  set(target lumora_${name})
  list(FILTER srcs EXCLUDE REGEX ".*/main\\.cpp$")
  set(has_cpp FALSE)
  foreach(s ${srcs})
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(has_cpp)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${target} PRIVATE ${LUMORA_WARNINGS})
    target_link_libraries(${target} PUBLIC lumora_build_settings ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE lumora_build_settings ${ARG_DEPS})
  endif()
endfunction()

# lumora_tool(name SOURCES ... [OUTPUT_NAME file] [DIR dir] DEPS ...): a development executable.
function(lumora_tool name)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;DIR" "DEPS;SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${LUMORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME} SUFFIX "")
  endif()
  if(ARG_DIR)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ARG_DIR})
  endif()
endfunction()

# lumora_test_suite(name [GUI] GLOB_DIR dir | SOURCES ... [PREFIX p] [LABELS ...] DEPS ...): one
# GoogleTest executable per folder, or of the given sources; GUI links the widget test main,
# PREFIX tells its ctest names apart, LABELS become its tests' ctest labels.
function(lumora_test_suite name)
  cmake_parse_arguments(ARG "GUI" "GLOB_DIR;PREFIX" "DEPS;LABELS;SOURCES" ${ARGN})
  set(srcs ${ARG_SOURCES})
  if(ARG_GLOB_DIR)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_GLOB_DIR}/*.cpp ${ARG_GLOB_DIR}/*.h)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_compile_options(${name} PRIVATE ${LUMORA_WARNINGS})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE lumora_test_support_gui ${ARG_DEPS})
  else()
    target_link_libraries(${name} PRIVATE lumora_test_support ${ARG_DEPS})
  endif()
  add_dependencies(${name} lumora_runtime_tools)
  gtest_discover_tests(${name}
    TEST_PREFIX "${ARG_PREFIX}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    # One variable only: a ";" in a value splits this list, and every property
    # after it was lost. The tools are found beside the test executables.
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               LABELS "${ARG_LABELS}" TIMEOUT 300
               # Qt's words for a child process that a test let outlive its handle, and
               # for a connection made to an object that is already gone. One pattern:
               # a ";" would split the property list (see above).
               FAIL_REGULAR_EXPRESSION "QProcess: Destroyed while process is still running|QObject::connect.*invalid nullptr parameter")
endfunction()
