# Graphics start-up, fonts and events: added to libg by libg/CMakeLists.txt.
target_sources(libg PRIVATE ${CMAKE_CURRENT_LIST_DIR}/font.cpp)

vy_test(libg_font_test LABEL libg
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/font_test.cpp
    LIBS libg testing)
if(TARGET libg_font_test)
    target_compile_definitions(libg_font_test PRIVATE VY_SHARE="${PROJECT_SOURCE_DIR}/share")
endif()

vy_fuzz(libg_font_fuzz SOURCES ${PROJECT_SOURCE_DIR}/fuzz/libg_font_fuzz.cpp LIBS libg)
