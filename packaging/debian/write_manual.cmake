# SPDX-License-Identifier: MIT
# cmake -DCLI=velsa-cli -DPAGE=NAME -DOUT=NAME.1 -P write_manual.cmake: the manual page NAME(1)
# as the installed velsa-cli writes it.
execute_process(COMMAND ${CLI} --manual ${PAGE} OUTPUT_FILE ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "${CLI} --manual ${PAGE} failed: ${rc}")
endif()
