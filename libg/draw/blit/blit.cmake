# The bit-block transfer, borders and textures: added to libg by libg/CMakeLists.txt.
target_sources(libg PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/blit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cpp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ring.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tab.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../border.cpp)

# The C++ path works a byte at a time like the routines, in every build type:
# GCC would otherwise turn its plain copy loops into library calls, and at -O3
# into vector loops.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/cpp.cpp PROPERTIES
    COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-fno-tree-loop-distribute-patterns;-fno-tree-vectorize>")

vy_test(libg_blit_test LABEL libg
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/../testutil.cpp
            ${CMAKE_CURRENT_LIST_DIR}/blit_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../border_test.cpp
    LIBS libg blitmodel)
if(TARGET libg_blit_test)
    target_include_directories(libg_blit_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
endif()

vy_bench(libg_blit_bench SOURCES ${PROJECT_SOURCE_DIR}/bench/libg_blit_bench.cpp LIBS libg)
if(TARGET libg_blit_bench)
    target_include_directories(libg_blit_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    # The byte-at-a-time copy loop it measures against must stay a loop of
    # bytes: neither a library call nor a vector loop.
    set_source_files_properties(${PROJECT_SOURCE_DIR}/bench/libg_blit_bench.cpp PROPERTIES
        COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-fno-tree-loop-distribute-patterns;-fno-tree-vectorize>")
endif()
