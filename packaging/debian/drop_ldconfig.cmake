# SPDX-License-Identifier: MIT
# Run by cpack after it made the .deb (CPACK_POST_BUILD_SCRIPTS): takes out the postinst and
# postrm that only call ldconfig, which CPack writes for any library under usr/lib/. The
# package's libraries are in the private usr/lib/velsa/, which the programs' RUNPATH names, so
# ldconfig has nothing to do with them. A script that does anything else stops the build.
# It also gives every entry the mode a package's files have (0755 for folders and programs,
# 0644 for the rest), whatever the build tree's umask or access lists made of them.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND find ${tree} -type d -exec chmod 0755 {} + COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND find ${tree} -type f -perm -u+x -exec chmod 0755 {} + COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND find ${tree} -type f ! -perm -u+x -exec chmod 0644 {} + COMMAND_ERROR_IS_FATAL ANY)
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
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
