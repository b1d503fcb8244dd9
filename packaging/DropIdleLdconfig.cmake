# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack once it has packed. CPack's maintainer scripts call ldconfig
# for any library below /usr/lib, but libtarnex1.so lies in the private
# /usr/lib/tarnex/, where ldconfig never looks, and the scripts do nothing
# else: the package is packed again without them. Scripts with anything more
# in them stop the build instead.
set(idle_postinst "#!/bin/sh\n\nset -e\n\nif [ \"$1\" = \"configure\" ]; then\n\tldconfig\nfi\n")
set(idle_postrm "#!/bin/sh\n\nset -e\n\nif [ \"$1\" = \"remove\" ]; then\n\tldconfig\nfi\n")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    set(tree ${package}.tree)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb -R ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    foreach(script postinst postrm)
        if(EXISTS ${tree}/DEBIAN/${script})
            file(READ ${tree}/DEBIAN/${script} content)
            if(NOT content STREQUAL idle_${script})
                message(FATAL_ERROR "${package}: the ${script} script does more than call ldconfig:\n${content}")
            endif()
            file(REMOVE ${tree}/DEBIAN/${script})
        endif()
    endforeach()
    execute_process(COMMAND dpkg-deb --root-owner-group -b ${tree} ${package} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
endforeach()
