# The formatter with arbitrary formats and arguments.
qx_add_fuzz(fuzz_formatter
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FormatterFuzz.cpp
  LIBS BaseCore winport)
