qx_add_fuzz(fuzz_program_args SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgramArgsFuzz.cpp LIBS BaseCore)
