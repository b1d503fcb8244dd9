# SPDX-License-Identifier: GPL-3.0-or-later
# Each folder's headers are included by folder and name ("dsp/WaveTable.h"),
# and only by targets that link the folder's library: every folder gets an
# include directory of its own that holds nothing but a link to it, so a
# header of a folder a target does not use is not found.
#
# tarnex_folder_includes(TARGET [FOLDER]): FOLDER (by default the one this
# is called from) becomes reachable from TARGET and from what links TARGET.
function(tarnex_folder_includes target)
    if(ARGC GREATER 1)
        set(folder ${ARGV1})
    else()
        file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    set(root ${PROJECT_BINARY_DIR}/folder-includes/${folder})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(REMOVE ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    elseif(type STREQUAL "EXECUTABLE")
        target_include_directories(${target} PRIVATE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
    endif()
endfunction()
