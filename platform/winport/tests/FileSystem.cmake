# File and directory calls: PathAppendW, file search, attributes, file operations.
qx_add_test(winport_filesystem_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FileSystemTest.cpp
  LIBS winport)
