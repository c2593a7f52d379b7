# SPDX-License-Identifier: MIT
# cmake -DIN=FILE -DOUT=FILE.gz -P gzip_file.cmake: FILE compressed as Debian's tools compress
# documentation and manual pages (gzip -9n: the most, without a name or time in the header).
execute_process(COMMAND gzip -9n -c ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "gzip ${IN} failed: ${rc}")
endif()
