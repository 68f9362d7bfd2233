# qxtool's shared conventions, its INI, version and shortcut commands, run as a child process.
qx_add_test(qxtool_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/CommandToolTest.cpp LIBS QXGameLib)
if(TARGET qxtool_tests)  # qxtool is declared later, under apps/
  add_dependencies(qxtool_tests qxtool)
endif()
