# The bounded file reader and the atomic writer.
qx_add_test(winport_filebytes_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/FileBytesTest.cpp LIBS winport)
