qx_add_fuzz(fuzz_commandline SOURCES ${CMAKE_CURRENT_LIST_DIR}/CommandLineFuzz.cpp LIBS winport)
