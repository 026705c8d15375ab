# Fails when a program that must be fully static is not, or calls into the
# C library's name service.
#
#   cmake -DPROGRAM=<file> -DNM=<nm> -DREADELF=<readelf> -P check-static-program.cmake
#
# Run after each link of such a program (tw_static_program). A static
# glibc's name service loads the host's NSS modules, which belong to the
# host's glibc, not to the one linked in; so none of its entry points may
# be linked, whichever source brings them in.
set(nss_calls
    getpwnam getpwnam_r getpwuid getpwuid_r getpwent getgrnam getgrnam_r getgrgid getgrgid_r
    getgrent initgroups getgrouplist getaddrinfo getnameinfo gethostbyname gethostbyname2
    gethostbyname_r gethostbyaddr getservbyname getservbyport getlogin getlogin_r)

execute_process(COMMAND ${READELF} -d -l ${PROGRAM} OUTPUT_VARIABLE elf RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} -d -l ${PROGRAM} failed")
endif()
if(elf MATCHES "\\(NEEDED\\)[^\n]*\\[([^]]*)\\]")
  message(FATAL_ERROR "${PROGRAM} is not static: it needs the shared library ${CMAKE_MATCH_1}")
endif()
if(elf MATCHES "INTERP")
  message(FATAL_ERROR "${PROGRAM} is not static: it names a program interpreter")
endif()

execute_process(COMMAND ${NM} -P ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} -P ${PROGRAM} failed")
endif()
foreach(call IN LISTS nss_calls)
  if(symbols MATCHES "(^|\n)${call} ")
    message(FATAL_ERROR "${PROGRAM} links ${call}, which a static program cannot use safely: "
                        "read the account files instead (tools/tarnwick-host/setup/local_accounts.h)")
  endif()
endforeach()
