# Run at build time over the services' sources: a service reaches no screen,
# widget or start-up code of the application (its Qt Widgets headers are kept
# out by the include path). Fails the build naming every offending line.
file(GLOB_RECURSE sources "${SERVICES_DIR}/*.cpp" "${SERVICES_DIR}/*.h" "${SERVICES_DIR}/*.inc")
set(found "")
foreach(src IN LISTS sources)
  file(STRINGS "${src}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]app/(screens|widgets|main)/")
  foreach(line IN LISTS lines)
    string(APPEND found "\n  ${src}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Services include views:${found}")
endif()
file(TOUCH "${STAMP}")
