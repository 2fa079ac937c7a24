# Run by cpack once the package's tree is staged: the packages providing the
# shared libraries its programs load, as the package's Depends, computed by
# dpkg-shlibdeps. CPack's own scan (CPACK_DEBIAN_PACKAGE_SHLIBDEPS) finds
# nothing in this tree: it keeps the file names in a CMake list, where the
# name "[" opens a bracket that swallows every name after it.
execute_process(COMMAND find ${CPACK_TEMPORARY_DIRECTORY} -type f -exec file {} +
    OUTPUT_VARIABLE info RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "package: cannot examine the staged files")
endif()
string(REGEX MATCHALL "[^\n]*: +ELF [^\n]*dynamically linked" linked "${info}")
set(binaries "")
foreach(line IN LISTS linked)
    string(REGEX REPLACE ": +ELF.*" "" path "${line}")
    list(APPEND binaries "${path}")
endforeach()
if(NOT binaries)
    return()
endif()
# dpkg-shlibdeps wants a source package's control file where it runs.
set(work ${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps)
file(REMOVE_RECURSE ${work})
file(WRITE ${work}/debian/control "")
execute_process(COMMAND dpkg-shlibdeps -O --ignore-missing-info ${binaries}
    WORKING_DIRECTORY ${work}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE ${work})
if(NOT rc EQUAL 0 OR NOT out MATCHES "shlibs:Depends=(.+)")
    message(FATAL_ERROR "package: dpkg-shlibdeps failed: ${err}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
message(STATUS "package: Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
