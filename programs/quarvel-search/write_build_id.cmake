# Writes OUTPUT, a C++ file defining kLinkedBundleBuildId: the GNU build ID of EXECUTABLE, in
# hex, as READELF reads it. The file is rewritten only when the ID changes.
execute_process(COMMAND "${READELF}" --notes "${EXECUTABLE}"
  OUTPUT_VARIABLE notes RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT notes MATCHES "Build ID: ([0-9a-f]+)")
  message(FATAL_ERROR "${EXECUTABLE} has no GNU build ID (is it linked with --build-id?)")
endif()
set(id "${CMAKE_MATCH_1}")
string(CONFIGURE [[
// Written by write_build_id.cmake from @EXECUTABLE@.
#include "programs/quarvel-search/linked_bundle.h"

extern const char kLinkedBundleBuildId[] = "@id@";
]] text @ONLY)
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
