# Writes OUTPUT with the version tag of SOURCE_DIR's checkout, FALLBACK when it has none.
# The file is rewritten only when the text changes, so an unchanged tag rebuilds nothing.
execute_process(COMMAND git describe --tags --always --match "v*"
  WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE tag RESULT_VARIABLE rc
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT rc EQUAL 0 OR NOT tag MATCHES "^v")
  set(tag ${FALLBACK})
endif()
set(text "#pragma once\n\nnamespace drv::GitVersion {\n// The tag of the source revision this build comes from.\ninline constexpr const char* tag = \"${tag}\";\n}  // namespace drv::GitVersion\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUTPUT} "${text}")
endif()
