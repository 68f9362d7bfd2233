# The server game list conversion read piece by piece, against the conversion on the whole tree.
qx_add_test(gamelist_conversion_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GameListConversionTest.cpp
  LIBS QXGameLib)
