# ctest -R install_layout: installs the build into a fresh folder and checks that
# everything the application reads at run time is there, and nothing of the demo.
# Arguments: -DBUILD_DIR=... -DPREFIX=... -DBINDIR=... -DDATADIR=... -DTLS_CHECK=<lumora-tls-check> -DNM=<nm>
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
set(expected
  ${BINDIR}/lumora-vpn
  ${DATADIR}/third_party/sing-box/sing-box-version.json
  ${DATADIR}/third_party/sing-box/sing-box.exe
  ${DATADIR}/assets/earth_surface_2048.png
  ${DATADIR}/assets/earth_clouds_2048.jpg)
foreach(f ${expected})
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "missing from the installation: ${f}")
  endif()
endforeach()
if(EXISTS ${PREFIX}/${BINDIR}/lumora-vpn-demo)
  message(FATAL_ERROR "the demo executable must not be in the installation")
endif()
# The product never reads the demo's variables: none of their names is in it, as bytes
# or as UTF-16 (QStringLiteral). The demo executable in the build shows that the scan sees them.
function(demo_variable_names file out)
  file(STRINGS ${file} narrow REGEX "LUMORA_DEMO_")
  file(STRINGS ${file} wide REGEX "LUMORA_DEMO_" ENCODING UTF-16LE)
  set(${out} ${narrow} ${wide} PARENT_SCOPE)
endfunction()
demo_variable_names(${PREFIX}/${BINDIR}/lumora-vpn names)
if(names)
  message(FATAL_ERROR "lumora-vpn names a demo variable: ${names}")
endif()
if(EXISTS ${BUILD_DIR}/bin/lumora-vpn-demo)
  demo_variable_names(${BUILD_DIR}/bin/lumora-vpn-demo names)
  if(NOT names)
    message(FATAL_ERROR "the scan for demo variables found none in lumora-vpn-demo")
  endif()
endif()
# A TLS backend that loads from the installation alone and can speak TLS: the
# service and every probe are https.
file(GLOB tls_backends ${PREFIX}/${BINDIR}/tls/*)
if(NOT tls_backends)
  message(FATAL_ERROR "no TLS backend in ${BINDIR}/tls/")
endif()
execute_process(COMMAND ${TLS_CHECK} ${PREFIX}/${BINDIR} RESULT_VARIABLE rc OUTPUT_VARIABLE tls_out ERROR_VARIABLE tls_out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed TLS backend does not work: ${tls_out}")
endif()
message(STATUS "TLS from the installation: ${tls_out}")
# The product trusts only the system's roots: it calls none of Qt's functions that
# add a CA or weaken verification (its imports, read with nm; the debug information
# names them all anyway). The demo, which trusts the sandbox's CA, shows that the
# scan sees such a call.
# Symbols matching `pattern` in `nm FLAGS`: the product must hold none, the demo some
# (so a scan that finds nothing in the product is known to work).
function(only_in_demo what pattern flags)
  set(files ${PREFIX}/${BINDIR}/lumora-vpn)
  if(EXISTS ${BUILD_DIR}/bin/lumora-vpn-demo)
    list(APPEND files ${BUILD_DIR}/bin/lumora-vpn-demo)
  endif()
  foreach(file ${files})
    execute_process(COMMAND ${NM} ${flags} ${file} RESULT_VARIABLE rc OUTPUT_VARIABLE symbols ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "nm cannot read ${file}: ${err}")
    endif()
    string(REGEX MATCHALL "[^\n]*${pattern}[^\n]*" found "${symbols}")
    get_filename_component(name ${file} NAME)
    if(name STREQUAL "lumora-vpn" AND found)
      message(FATAL_ERROR "lumora-vpn can ${what}: ${found}")
    elseif(name STREQUAL "lumora-vpn-demo" AND NOT found)
      message(FATAL_ERROR "the scan for what would let a program ${what} found none in lumora-vpn-demo")
    endif()
  endforeach()
endfunction()
# llvm-nm leaves versioned imports mangled: "::" or the length of the next name.
only_in_demo("change which certificates it trusts"
  "(QSslConfiguration(::|[0-9]+)(setDefaultConfiguration|setCaCertificates|addCaCertificate|setPeerVerifyMode)|ignoreSslErrors|QSslSocket(::|[0-9]+)addDefaultCaCertificate)"
  "-D;-C;--undefined-only")
# The product starts the Windows tools from the system folder only: it holds no code
# that chooses another folder (SystemTools::inFolder, which the demo links for
# its stand-ins and whose variable the scan for demo names above also covers).
only_in_demo("start the system tools from another folder" "SystemTools::inFolder" "-C;--defined-only")
file(READ ${PREFIX}/${DATADIR}/third_party/sing-box/sing-box-version.json version_json)
if(NOT version_json MATCHES "\"version\"")
  message(FATAL_ERROR "sing-box-version.json has no version: ${version_json}")
endif()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "installation layout complete")
