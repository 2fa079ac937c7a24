# Helpers shared by every folder's CMakeLists.txt.

# vy_program(name SOURCES ... [LIBS ...] [WINDOWED] [TESTONLY] [AS file] [LINKS link ...])
# A program: the Windows-style process entry, the start-up glue, the runtime.
# Console programs link statically; windowed ones cannot (SDL2). Deliverables
# go to bin/ and are installed; TESTONLY helper programs go to testbin/.
#
# AS names the program's file when it is a name CMake keeps for itself
# ("test", "install"): the Ninja generator makes an alias of every output's
# file name, which would clash with CMake's own targets of that name, so such
# a program is linked under its target name in its folder's build directory,
# copied to bin/AS, and installed from there under AS, stripped by
# `cmake --install --strip` as install(TARGETS) strips the others.
# LINKS are symbolic links to the program beside it, in bin/ and installed
# (and listed in the install manifest, which make uninstall reads).
function(vy_program name)
    cmake_parse_arguments(P "WINDOWED;TESTONLY" "AS" "SOURCES;LIBS;LINKS" ${ARGN})
    add_executable(${name} ${P_SOURCES} $<TARGET_OBJECTS:win32_entry>)
    target_link_libraries(${name} PRIVATE ${P_LIBS} startup win32_console vyr)
    if(VYR_STATIC AND NOT P_WINDOWED)
        target_link_options(${name} PRIVATE -static)
    endif()
    if(P_TESTONLY)
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VY_TESTBINDIR})
        return()
    endif()
    if(NOT P_AS)
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VY_BINDIR})
        install(TARGETS ${name} RUNTIME DESTINATION bin)
        set(P_AS ${name})
    else()
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        add_custom_command(TARGET ${name} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E make_directory ${VY_BINDIR}
            COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${name}> ${VY_BINDIR}/${P_AS}
            VERBATIM)
        install(PROGRAMS ${VY_BINDIR}/${P_AS} DESTINATION bin)
        install(CODE "
            if(CMAKE_INSTALL_DO_STRIP)
                execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${P_AS}\")
            endif()
        ")
    endif()
    foreach(link ${P_LINKS})
        add_custom_command(TARGET ${name} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E create_symlink ${P_AS} ${VY_BINDIR}/${link}
            VERBATIM)
        install(CODE "
            set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${link}\")
            message(STATUS \"Installing: \${link}\")
            file(CREATE_LINK ${P_AS} \"\${link}\" SYMBOLIC)
            list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/bin/${link}\")
        ")
    endforeach()
endfunction()

# Every wait in a test has a deadline of its own (testing/wait.h); ctest's
# TIMEOUT on every test is only the last net behind them. Sanitizer builds
# run everything several times slower, so every deadline and the net are
# stretched there by VY_TIMESCALE.
if(VYR_SANITIZE STREQUAL "")
    set(VY_TIMESCALE 1)
else()
    set(VY_TIMESCALE 5)
endif()
math(EXPR VY_TESTTIMEOUT "60 * ${VY_TIMESCALE}")

# Every test carries this build's marker in its environment, and so does
# every process it starts; the suite's last check (testing/leftovers.cpp, the
# cleanup of the fixture every test requires) fails naming any process that
# still carries it once all tests are done.
set(VY_SUITEMARK "VYTEST_SUITE=${CMAKE_BINARY_DIR}")
set(VY_SUITEFIXTURE vysuite)

# vy_test(name LABEL label SOURCES ... [LIBS ...] [EXTRA_LABELS ...])
# A GoogleTest binary whose cases ctest lists one by one, labelled by folder,
# with testing/'s helpers at hand.
function(vy_test name)
    cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS;EXTRA_LABELS" ${ARGN})
    if(VYR_FUZZ)
        return()
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} testing GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS ${T_LABEL} TIMEOUT ${VY_TESTTIMEOUT}
            ENVIRONMENT ${VY_SUITEMARK} FIXTURES_REQUIRED ${VY_SUITEFIXTURE})
    if(T_EXTRA_LABELS)
        # A list cannot pass through the discovery's PROPERTIES (it is
        # flattened into key-value pairs), so the whole list is set again once
        # ctest has listed the cases.
        set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
        file(WRITE ${script}
            "if(${name}_TESTS)\n"
            "    set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABEL};${T_EXTRA_LABELS}\")\n"
            "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
    endif()
endfunction()
