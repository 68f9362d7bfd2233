# The folder settings: the desktop's user folders and relative settings made absolute.
qx_add_test(winport_environment_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/EnvironmentTest.cpp LIBS winport)
