# The window thread, its procedure and records, cursor, clipboard and screen
# diagnostics: added to libg by libg/CMakeLists.txt.
target_sources(libg PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/winproc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cursor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clip.cpp
    ${CMAKE_CURRENT_LIST_DIR}/diag.cpp)
# The window calls go through the start-up's ANSI or wide choice.
target_link_libraries(libg PUBLIC startup_win)

# What a program links to have libg's windows on a desktop: libg_display
# (the user's screen, for purrdial) or libg_headless (in memory, for tests).
# libg alone is enough for everything that makes no window. The wrappers
# come before the desktop on the link line, as they call it.
add_library(libg_headless INTERFACE)
target_link_libraries(libg_headless INTERFACE libg startup_win win32_headless)
if(TARGET win32_display)
    add_library(libg_display INTERFACE)
    target_link_libraries(libg_display INTERFACE libg startup_win win32_display)
endif()

vy_test(libg_win_test LABEL libg EXTRA_LABELS threads
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/win_test.cpp
    LIBS libg_headless)

# On a real display: each test starts an X server of its own.
if(TARGET libg_display)
    vy_test(libg_display_test LABEL libg EXTRA_LABELS display threads
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_test.cpp
        LIBS libg_display xvfb)
endif()

vy_test(libg_diag_test LABEL libg EXTRA_LABELS threads
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/diag_test.cpp
    LIBS libg_headless)
