qx_add_fuzz(fuzz_user_dirs SOURCES ${CMAKE_CURRENT_LIST_DIR}/UserDirsFuzz.cpp LIBS winport)
