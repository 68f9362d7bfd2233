# The read-only registry over .reg files.
qx_add_test(winport_registry_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/RegistryTest.cpp LIBS winport)
