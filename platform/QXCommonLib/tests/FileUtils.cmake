# FileUtils. The test binary is also the stand-in file manager of the ShellExploreFile test.
qx_add_test(qxcommon_fileutils_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FileUtilsTest.cpp
  LIBS QXCommonLib)
