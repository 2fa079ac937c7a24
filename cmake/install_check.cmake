# Installs the build into a scratch prefix with --strip and checks what lands:
# every program stripped of its symbols and debug information, "[" a link to
# test, each manual page's title line carrying a date and a source.
# cmake -DBUILD=dir -DDEST=dir -DREADELF=path -DPROGRAMS="a;b" -P install_check.cmake
file(REMOVE_RECURSE ${DEST})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${DEST} --strip
    OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install --strip failed: ${rc}")
endif()

set(faults "")
foreach(p ${PROGRAMS})
    if(NOT EXISTS ${DEST}/bin/${p})
        list(APPEND faults "${p}: not installed")
    endif()
endforeach()
# Regular files only, listed by find: a glob would list "[", which a CMake
# list cannot hold unpaired.
execute_process(COMMAND find ${DEST}/bin -type f OUTPUT_VARIABLE programs OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "\n" ";" programs "${programs}")
foreach(f ${programs})
    get_filename_component(name ${f} NAME)
    execute_process(COMMAND ${READELF} -S -W ${f} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        list(APPEND faults "${name}: readelf failed")
    elseif(sections MATCHES "\\.(debug_[a-z]+|symtab)")
        list(APPEND faults "${name}: has .${CMAKE_MATCH_1}")
    endif()
endforeach()
if(NOT IS_SYMLINK ${DEST}/bin/[)
    list(APPEND faults "[: not a link")
else()
    file(READ_SYMLINK ${DEST}/bin/[ target)
    if(NOT target STREQUAL "test")
        list(APPEND faults "[: links to ${target}")
    endif()
endif()

file(GLOB pages ${DEST}/share/man/man1/*.1)
if(NOT pages)
    list(APPEND faults "no manual pages")
endif()
foreach(page ${pages})
    file(STRINGS ${page} th REGEX "^\\.TH " LIMIT_COUNT 1)
    # .TH NAME 1 YYYY-MM-DD "source" "manual"
    if(NOT th MATCHES "^\\.TH [A-Z]+ 1 [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] \"[^\"]+\" \"[^\"]+\"$")
        get_filename_component(name ${page} NAME)
        list(APPEND faults "${name}: title line without date and source: ${th}")
    endif()
endforeach()

file(REMOVE_RECURSE ${DEST})
if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "installed with faults:\n  ${text}")
endif()
