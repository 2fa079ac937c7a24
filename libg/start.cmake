# Graphics start-up, fonts and events: added to libg by libg/CMakeLists.txt.
target_sources(libg PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/font.cpp
    ${CMAKE_CURRENT_LIST_DIR}/event.cpp
    ${CMAKE_CURRENT_LIST_DIR}/econv.cpp
    ${CMAKE_CURRENT_LIST_DIR}/binit.cpp)

# The discovered cases of a test that starts threads also get the label
# threads, so the ThreadSanitizer pass runs them: handing vy_test's two
# labels through gtest_discover_tests loses the second (the list is
# flattened into the property arguments), so they are set again once ctest
# has listed the cases.
function(start_threads target)
    if(NOT TARGET ${target})
        return()
    endif()
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
    file(WRITE ${script}
        "if(${target}_TESTS)\n"
        "    set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"libg;threads\")\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

vy_test(libg_font_test LABEL libg
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/font_test.cpp
    LIBS libg testing)
if(TARGET libg_font_test)
    target_compile_definitions(libg_font_test PRIVATE VY_SHARE="${PROJECT_SOURCE_DIR}/share")
endif()
vy_fuzz(libg_font_fuzz SOURCES ${PROJECT_SOURCE_DIR}/fuzz/libg_font_fuzz.cpp LIBS libg)

# Everything that reaches the event code links binit, hence the transfer and
# window layers, and a desktop for the window.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/blit.cmake AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/window.cmake)
    vy_test(libg_event_test LABEL libg EXTRA_LABELS threads
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/event_test.cpp
        LIBS libg_headless)
    start_threads(libg_event_test)

    vy_test(libg_binit_test LABEL libg EXTRA_LABELS threads
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/binit_test.cpp
        LIBS libg_headless testing)
    start_threads(libg_binit_test)

    vy_fuzz(libg_econv_fuzz SOURCES ${PROJECT_SOURCE_DIR}/fuzz/libg_econv_fuzz.cpp
        LIBS libg_headless)
    if(TARGET libg_econv_fuzz)
        target_include_directories(libg_econv_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    endif()
endif()
