qx_add_fuzz(fuzz_shelllink SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShellLinkFuzz.cpp LIBS winport)
