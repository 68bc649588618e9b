# Run at build time (cmake -P): copies the icon font into OUT_DIR with a
# resource file naming it, and turns the font package's list of icon names
# (its Sass map of name: code point) into a sorted C++ table.
#   FONT     the font file of the package
#   NAMES    the package's list of names and code points
#   OUT_DIR  where the font, icon_font.qrc and icon_codepoints.inc go
cmake_minimum_required(VERSION 3.25)

foreach(var FONT NAMES OUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "icon_font.cmake: ${var} is not set")
  endif()
endforeach()

file(MAKE_DIRECTORY ${OUT_DIR})
file(COPY_FILE ${FONT} ${OUT_DIR}/MaterialIcons-Regular.ttf ONLY_IF_DIFFERENT)

set(qrc "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/icons\">\n")
string(APPEND qrc "    <file>MaterialIcons-Regular.ttf</file>\n")
string(APPEND qrc "  </qresource>\n</RCC>\n")
file(CONFIGURE OUTPUT ${OUT_DIR}/icon_font.qrc CONTENT "${qrc}" @ONLY)

# Lines such as:	"point_of_sale": f17e,
file(STRINGS ${NAMES} lines REGEX "^[ \t]*\"[a-z0-9_]+\": [0-9a-fA-F]+,?[ \t]*$")
set(entries "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[ \t]*\"([a-z0-9_]+)\": ([0-9a-fA-F]+),?[ \t]*$" "{\"\\1\", 0x\\2}," entry "${line}")
  list(APPEND entries "${entry}")
endforeach()
list(LENGTH entries count)
if(count LESS 100)
  message(FATAL_ERROR "icon_font.cmake: only ${count} icon names found in ${NAMES}")
endif()
# Sorted by name, byte by byte, so the table can be searched by halving.
list(SORT entries)
list(REMOVE_DUPLICATES entries)
list(JOIN entries "\n" body)
file(CONFIGURE OUTPUT ${OUT_DIR}/icon_codepoints.inc
  CONTENT "// Made at build time from the icon font's list of names. Do not edit.\n@body@\n" @ONLY)
