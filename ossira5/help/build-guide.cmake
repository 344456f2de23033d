# Builds the user guide: cmake -DGROFF=<groff> -DSOURCE=<guide.ms> -DOUTPUT=<pdf>
# -P build-guide.cmake. A warning of groff is an error: a broken macro call
# can lose a destination or a line of text without failing otherwise.
execute_process(
  COMMAND ${GROFF} -Tpdf -ms -wall -dpaper=a4 -P-pa4 ${SOURCE}
  OUTPUT_FILE ${OUTPUT}.part
  ERROR_VARIABLE warnings
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "build the user guide ${OUTPUT} from ${SOURCE}: groff ended with ${result}\n${warnings}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
