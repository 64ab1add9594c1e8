# ctest -R install_layout: installs the build into a fresh folder and checks that
# everything the application reads at run time is there, and nothing of the demo.
# Arguments: -DBUILD_DIR=... -DPREFIX=... -DBINDIR=... -DDATADIR=... -DTLS_CHECK=<lumora-tls-check>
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
# A TLS backend that loads from the installation alone and can speak TLS.
file(GLOB tls_backends ${PREFIX}/${BINDIR}/tls/*)
if(NOT tls_backends)
  message(FATAL_ERROR "no TLS backend in ${BINDIR}/tls/")
endif()
execute_process(COMMAND ${TLS_CHECK} ${PREFIX}/${BINDIR} RESULT_VARIABLE rc OUTPUT_VARIABLE tls_out ERROR_VARIABLE tls_out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed TLS backend does not work: ${tls_out}")
endif()
message(STATUS "TLS from the installation: ${tls_out}")
# The product carries no way to trust another CA or to be pointed elsewhere.
file(STRINGS ${PREFIX}/${BINDIR}/lumora-vpn dev_hooks REGEX "trustCertificateAuthority|LUMORA_DEMO_")
if(dev_hooks)
  message(FATAL_ERROR "lumora-vpn contains a development hook: ${dev_hooks}")
endif()
file(READ ${PREFIX}/${DATADIR}/third_party/sing-box/sing-box-version.json version_json)
if(NOT version_json MATCHES "\"version\"")
  message(FATAL_ERROR "sing-box-version.json has no version: ${version_json}")
endif()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "installation layout complete")
