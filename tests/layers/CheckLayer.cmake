# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DCOMPILER=… -DINCLUDES=dir;… -DUSED=header -DFORBIDDEN=header;… -DWORK=dir -P CheckLayer.cmake
# Compiles a file that includes one header, on the include path INCLUDES
# alone, once for USED (must compile) and once for each FORBIDDEN header
# (must not be found).
set(flags -std=c++20 -fsyntax-only)
foreach(dir IN LISTS INCLUDES)
    list(APPEND flags -I${dir})
endforeach()
file(MAKE_DIRECTORY ${WORK})

function(compile header result errors)
    file(WRITE ${WORK}/probe.cpp "#include \"${header}\"\n")
    execute_process(COMMAND ${COMPILER} ${flags} ${WORK}/probe.cpp
        RESULT_VARIABLE status ERROR_VARIABLE output OUTPUT_QUIET)
    set(${result} ${status} PARENT_SCOPE)
    set(${errors} "${output}" PARENT_SCOPE)
endfunction()

compile(${USED} status output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${USED} does not compile on this include path:\n${output}")
endif()
foreach(header IN LISTS FORBIDDEN)
    compile(${header} status output)
    if(status EQUAL 0)
        message(FATAL_ERROR "${header} is reachable, but must not be")
    endif()
    string(FIND "${output}" "${header}: No such file or directory" missing)
    if(missing EQUAL -1)
        message(FATAL_ERROR "${header} failed for another reason than being out of reach:\n${output}")
    endif()
endforeach()
