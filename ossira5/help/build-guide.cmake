# Builds the user guide: cmake -DGROFF=<groff> -DSOURCE=<guide.ms>
# -DPICTURES=<registers of the pictures> -DCONTENTS=<contents to write>
# -DOUTPUT=<pdf> -P build-guide.cmake.
# The contents list is made from the chapters (.Chapter destination "Title"),
# so a destination and its title are written once, at the chapter.
# A warning of groff is an error: a broken macro call can lose a destination
# or a line of text without failing otherwise.
file(STRINGS ${SOURCE} chapters REGEX "^\\.Chapter ")
set(contents ".\\\" The contents of the guide, made from its chapters by build-guide.cmake.\n")
foreach(line IN LISTS chapters)
  if(NOT line MATCHES "^\\.Chapter +([A-Za-z0-9_]+) +\"([^\"]+)\"")
    message(FATAL_ERROR "build the user guide: the chapter line \"${line}\" is not .Chapter destination \"Title\"")
  endif()
  string(APPEND contents ".Entry ${CMAKE_MATCH_1} \"${CMAKE_MATCH_2}\"\n")
endforeach()
file(WRITE ${CONTENTS} "${contents}")

execute_process(
  COMMAND ${GROFF} -Tpdf -ms -wall -dpaper=a4 -P-pa4 -dguide-pictures=${PICTURES} -dguide-contents=${CONTENTS}
          ${SOURCE}
  OUTPUT_FILE ${OUTPUT}.part
  ERROR_VARIABLE warnings
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "build the user guide ${OUTPUT} from ${SOURCE}: groff ended with ${result}\n${warnings}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
