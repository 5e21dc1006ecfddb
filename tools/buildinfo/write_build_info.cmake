# Writes the build-information header: BRIX_CHANGESET (short commit of the source tree, "unknown" outside
# a git checkout) and BRIX_BUILD_DATE (year/month/day). The file is touched only when its text changes.
find_package(Git QUIET)
set(changeset "unknown")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
                  WORKING_DIRECTORY ${SOURCE_DIR}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0 AND NOT out STREQUAL "")
    set(changeset "${out}")
  endif()
endif()
string(TIMESTAMP build_date "%Y/%m/%d")
set(text "// Generated at build time; do not edit.\n#pragma once\n#define BRIX_CHANGESET \"${changeset}\"\n#define BRIX_BUILD_DATE \"${build_date}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
