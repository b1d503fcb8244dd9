# SPDX-License-Identifier: GPL-3.0-or-later
# Every program's manual has one source, docs/man/PROGRAM.md; docs/man/manual.py
# makes the man page and the program's --help and --version text from it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# tarnex_manual(PROGRAM): generates PROGRAM's man page and the header
# Manual.h (manual::help and manual::version, the version being the project's)
# for the executable target PROGRAM, which includes it as "Manual.h", and
# installs the page. The programs with a manual are listed in the global
# property TARNEX_PROGRAMS, for the tests.
function(tarnex_manual program)
    set(source ${PROJECT_SOURCE_DIR}/docs/man/${program}.md)
    set(generator ${PROJECT_SOURCE_DIR}/docs/man/manual.py)
    set(dir ${PROJECT_BINARY_DIR}/manual/${program})
    set(page ${dir}/${program}.1.gz)
    add_custom_command(
        OUTPUT ${page} ${dir}/Manual.h
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND Python3::Interpreter ${generator} build --version ${PROJECT_VERSION}
                ${source} ${page} ${dir}/Manual.h
        DEPENDS ${source} ${generator}
        COMMENT "Generating the manual of ${program}"
        VERBATIM)
    target_sources(${program} PRIVATE ${dir}/Manual.h ${page})
    target_include_directories(${program} PRIVATE ${dir})
    set_target_properties(${program} PROPERTIES MANUAL_PAGE ${page})
    install(FILES ${page} DESTINATION share/man/man1)
    set_property(GLOBAL APPEND PROPERTY TARNEX_PROGRAMS ${program})
endfunction()
