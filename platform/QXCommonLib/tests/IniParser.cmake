# CIniParser against the private-profile functions.
qx_add_test(qxcommon_iniparser_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/IniParserTest.cpp
  LIBS QXCommonLib)
