# Shell link reading and writing; links are checked with lnkinfo (liblnk-utils).
qx_add_test(winport_shelllink_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShellLinkTest.cpp LIBS winport)
