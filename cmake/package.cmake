# The Debian package (make deb): everything `cmake --install` puts under a
# prefix, under /opt/vyr, plus the two files the system looks for elsewhere:
# the shell profile that puts the programs on PATH after the system's, and
# the copyright file. Those two are a component of their own that only the
# package installs, so `cmake --install --prefix dir` never writes to /etc.
set(VY_PACKAGE_PREFIX /opt/vyr)

# The licence in the copyright file's form: every line indented by one
# space, a blank line written as " .".
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence)
set(licencetext "")
foreach(line IN LISTS licence)
    if(line STREQUAL "")
        string(APPEND licencetext " .\n")
    else()
        string(APPEND licencetext " ${line}\n")
    endif()
endforeach()
set(copyright ${CMAKE_BINARY_DIR}/package/copyright)
file(WRITE ${copyright}
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: vyr\n"
    "Comment: The MIT licence, as LICENSE at the top of the source tree has it.\n"
    "\n"
    "Files: *\n"
    "Copyright: 2026 the vyr authors\n"
    "License: Expat\n"
    "${licencetext}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/profile.sh.in ${CMAKE_BINARY_DIR}/package/vyr.sh @ONLY)

# A native package's changelog: one entry for the version, dated by the
# release rather than by the build, so that the package is the same from
# build to build.
set(VY_RELEASE_DATE "Thu, 01 Jan 2026 00:00:00 +0000")
set(VY_MAINTAINER "the vyr authors <vyr-authors@users.noreply.invalid>")
file(WRITE ${CMAKE_BINARY_DIR}/package/changelog
    "vyr (${PROJECT_VERSION}) unstable; urgency=medium\n"
    "\n"
    "  * Release ${PROJECT_VERSION}.\n"
    "\n"
    " -- ${VY_MAINTAINER}  ${VY_RELEASE_DATE}\n")
execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/package/changelog
    OUTPUT_FILE ${CMAKE_BINARY_DIR}/package/changelog.gz)

# The profile script is the administrator's to edit: dpkg keeps their edits.
file(WRITE ${CMAKE_BINARY_DIR}/package/conffiles "/etc/profile.d/vyr.sh\n")

# The console programs are linked statically on purpose (their start-up is
# their speed), which lintian would otherwise report.
file(WRITE ${CMAKE_BINARY_DIR}/package/lintian-overrides
    "# Linked statically on purpose: a console program's start-up is its speed.\n")
string(REGEX REPLACE "^/" "" bindir ${VY_PACKAGE_PREFIX}/bin)
foreach(p collate install relay test zonedesc)
    file(APPEND ${CMAKE_BINARY_DIR}/package/lintian-overrides
        "vyr: statically-linked-binary [${bindir}/${p}]\n")
endforeach()

install(FILES ${CMAKE_BINARY_DIR}/package/vyr.sh DESTINATION /etc/profile.d
    COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${copyright} ${CMAKE_BINARY_DIR}/package/changelog.gz DESTINATION /usr/share/doc/vyr
    COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/package/lintian-overrides DESTINATION /usr/share/lintian/overrides
    RENAME vyr COMPONENT package EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
# One package of both components.
set(CPACK_COMPONENTS_ALL Unspecified package)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGE_NAME vyr)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the vyr authors")
set(CPACK_PACKAGE_CONTACT "${VY_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desk clock, line sorter, test, install and relay")
set(CPACK_PACKAGE_DESCRIPTION "\
Five small programs sharing one start-up glue and one runtime library:
purrdial, a desk clock in a window, a cat whose belly is a clock face,
collate, a fast line sorter, test, the shell's expression tester, install,
which copies files into place, and relay, which runs a command behind a pipe
and turns DEL bytes into interrupts.

Everything lives under /opt/vyr. A profile script puts /opt/vyr/bin at the
end of PATH, so the system's test and install still come first.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${VY_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies come from dpkg-shlibdeps: CPack's scan (SHLIBDEPS) stays
# on, and package_depends.cmake runs the tool over the staged tree, which
# that scan cannot read past "[".
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_depends.cmake)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package's files and the profile script are root's, whoever builds it.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package/conffiles)
include(CPack)

# make install and make uninstall, under a DESTDIR of the test's own.
if(NOT VYR_FUZZ)
    add_test(NAME Install.UninstallRemovesExactlyWhatInstallPut
        COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
    set_tests_properties(Install.UninstallRemovesExactlyWhatInstallPut PROPERTIES
        LABELS build RESOURCE_LOCK install_manifest)
endif()

# The package built from this tree, its contents checked, every program run
# from the unpacked tree and the profile script read, without installing it.
# A package is made from a plain build, not a sanitizer's. Each side makes
# its own package; cpack and cmake --install write the build's install
# manifests, hence the lock they share with the other tests that install.
if(VYR_SANITIZE STREQUAL "" AND NOT VYR_FUZZ)
    set(sides
        contents HoldsWhatInstallPutsUnderOptAndTheProfile
        programs RunsEveryProgramFromTheUnpackedTree
        profile ProfileIsTheTemplateForThePrefix)
    while(sides)
        list(POP_FRONT sides side name)
        add_test(NAME Package.${name}
            COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/package_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} ${side})
        set_tests_properties(Package.${name} PROPERTIES LABELS build RESOURCE_LOCK install_manifest)
    endwhile()
    set_tests_properties(Package.RunsEveryProgramFromTheUnpackedTree PROPERTIES LABELS "build;display")
    add_test(NAME Package.ProfileAddsOnlyWhatIsThereUnderEveryShell
        COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/profile_test.sh ${CMAKE_CURRENT_LIST_DIR}/profile.sh.in)
    set_tests_properties(Package.ProfileAddsOnlyWhatIsThereUnderEveryShell PROPERTIES LABELS build)
endif()
