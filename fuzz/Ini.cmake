# The INI parser (text model and CIniParser) with a parse, write, parse round trip.
qx_add_fuzz(fuzz_ini SOURCES ${CMAKE_CURRENT_LIST_DIR}/IniFuzz.cpp LIBS QXCommonLib winport)
