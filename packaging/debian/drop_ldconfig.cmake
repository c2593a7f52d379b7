# SPDX-License-Identifier: MIT
# Run by cpack after it made the .deb (CPACK_POST_BUILD_SCRIPTS): takes out the postinst and
# postrm that only call ldconfig, which CPack writes for any library under usr/lib/. The
# package's libraries are in the private usr/lib/velsa/, which the programs' RUNPATH names, so
# ldconfig has nothing to do with them. A script that does anything else stops the build.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  set(changed FALSE)
  foreach(script postinst postrm)
    if(NOT EXISTS ${tree}/DEBIAN/${script})
      continue()
    endif()
    file(STRINGS ${tree}/DEBIAN/${script} lines)
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      if(NOT line MATCHES "^(#!/bin/sh|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|ldconfig|fi|)$")
        message(FATAL_ERROR "${deb}: DEBIAN/${script} does more than call ldconfig: \"${line}\"")
      endif()
    endforeach()
    file(REMOVE ${tree}/DEBIAN/${script})
    set(changed TRUE)
  endforeach()
  if(changed)
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${deb}
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
