# The text decoders of game data (UTF-8, UTF-16LE, GBK) with arbitrary bytes.
qx_add_fuzz(fuzz_textcodec
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextCodecFuzz.cpp
  LIBS BaseCore winport)
