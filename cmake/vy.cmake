# Helpers shared by every folder's CMakeLists.txt.

# vy_program(name SOURCES ... [LIBS ...] [WINDOWED] [TESTONLY])
# A program: the Windows-style process entry, the start-up glue, the runtime.
# Console programs link statically; windowed ones cannot (SDL2). Deliverables
# go to bin/ and are installed; TESTONLY helper programs go to testbin/.
function(vy_program name)
    cmake_parse_arguments(P "WINDOWED;TESTONLY" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${P_SOURCES} $<TARGET_OBJECTS:win32_entry>)
    target_link_libraries(${name} PRIVATE ${P_LIBS} startup win32_console vyr)
    if(VYR_STATIC AND NOT P_WINDOWED)
        target_link_options(${name} PRIVATE -static)
    endif()
    if(P_TESTONLY)
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VY_TESTBINDIR})
    else()
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VY_BINDIR})
        install(TARGETS ${name} RUNTIME DESTINATION bin)
    endif()
endfunction()

# vy_test(name LABEL label SOURCES ... [LIBS ...] [EXTRA_LABELS ...])
# A GoogleTest binary whose cases ctest lists one by one, labelled by folder.
function(vy_test name)
    cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS;EXTRA_LABELS" ${ARGN})
    if(VYR_FUZZ)
        return()
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS ${T_LABEL})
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

# vy_fuzz(name SOURCES ... [LIBS ...]): a libFuzzer target, built only with VYR_FUZZ.
function(vy_fuzz name)
    cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT VYR_FUZZ)
        return()
    endif()
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
endfunction()

# vy_bench(name SOURCES ... [LIBS ...]): a Google Benchmark binary run by make bench.
function(vy_bench name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    if(VYR_FUZZ)
        return()
    endif()
    find_package(benchmark REQUIRED)
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchmarks)
endfunction()
