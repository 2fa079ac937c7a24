# Graphics start-up, fonts and events: added to libg by libg/CMakeLists.txt.
target_sources(libg PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/font.cpp
    ${CMAKE_CURRENT_LIST_DIR}/event.cpp
    ${CMAKE_CURRENT_LIST_DIR}/econv.cpp
    ${CMAKE_CURRENT_LIST_DIR}/binit.cpp)

vy_test(libg_font_test LABEL libg
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/font_test.cpp
    LIBS libg testing)
if(TARGET libg_font_test)
    target_compile_definitions(libg_font_test PRIVATE VY_SHARE="${PROJECT_SOURCE_DIR}/share")
endif()
vy_fuzz(libg_font_fuzz SOURCES ${PROJECT_SOURCE_DIR}/fuzz/libg_font_fuzz.cpp LIBS libg)

# The event code reaches binit (a reshape re-allocates screen), so these link
# a desktop for the window. They start threads: the ThreadSanitizer pass
# runs them too.
vy_test(libg_event_test LABEL libg EXTRA_LABELS threads
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/event_test.cpp
    LIBS libg_headless)

vy_test(libg_binit_test LABEL libg EXTRA_LABELS threads
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/binit_test.cpp
    LIBS libg_headless testing)

vy_fuzz(libg_econv_fuzz SOURCES ${PROJECT_SOURCE_DIR}/fuzz/libg_econv_fuzz.cpp LIBS libg_headless)
if(TARGET libg_econv_fuzz)
    target_include_directories(libg_econv_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
