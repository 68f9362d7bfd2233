# The update list parser with any bytes.
qx_add_fuzz(fuzz_update_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdateListFuzz.cpp LIBS QXGameLib)
