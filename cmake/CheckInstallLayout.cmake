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
function(trust_changes file out)
  execute_process(COMMAND ${NM} -D -C --undefined-only ${file} RESULT_VARIABLE rc OUTPUT_VARIABLE imports ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm cannot read ${file}: ${err}")
  endif()
  # llvm-nm leaves versioned imports mangled: "::" or the length of the next name.
  string(REGEX MATCHALL "[^\n]*(QSslConfiguration(::|[0-9]+)(setDefaultConfiguration|setCaCertificates|addCaCertificate|setPeerVerifyMode)|ignoreSslErrors|QSslSocket(::|[0-9]+)addDefaultCaCertificate)[^\n]*"
         found "${imports}")
  set(${out} ${found} PARENT_SCOPE)
endfunction()
trust_changes(${PREFIX}/${BINDIR}/lumora-vpn calls)
if(calls)
  message(FATAL_ERROR "lumora-vpn can change which certificates it trusts: ${calls}")
endif()
if(EXISTS ${BUILD_DIR}/bin/lumora-vpn-demo)
  trust_changes(${BUILD_DIR}/bin/lumora-vpn-demo calls)
  if(NOT calls)
    message(FATAL_ERROR "the scan for trust changes found none in lumora-vpn-demo")
  endif()
endif()
# The product starts the Windows tools from the system folder only: it holds no code
# that chooses another folder (SystemTools::inFolder, which the demo links for
# its stand-ins and whose variable the scan for demo names above also covers).
function(tool_folder_choice file out)
  execute_process(COMMAND ${NM} -C --defined-only ${file} RESULT_VARIABLE rc OUTPUT_VARIABLE symbols ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm cannot read ${file}: ${err}")
  endif()
  string(REGEX MATCHALL "[^\n]*SystemTools::inFolder[^\n]*" found "${symbols}")
  set(${out} ${found} PARENT_SCOPE)
endfunction()
tool_folder_choice(${PREFIX}/${BINDIR}/lumora-vpn found)
if(found)
  message(FATAL_ERROR "lumora-vpn can start the system tools from another folder: ${found}")
endif()
if(EXISTS ${BUILD_DIR}/bin/lumora-vpn-demo)
  tool_folder_choice(${BUILD_DIR}/bin/lumora-vpn-demo found)
  if(NOT found)
    message(FATAL_ERROR "the scan for a tool folder choice found none in lumora-vpn-demo")
  endif()
endif()
file(READ ${PREFIX}/${DATADIR}/third_party/sing-box/sing-box-version.json version_json)
if(NOT version_json MATCHES "\"version\"")
  message(FATAL_ERROR "sing-box-version.json has no version: ${version_json}")
endif()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "installation layout complete")
