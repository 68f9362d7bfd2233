# Drive enumeration from the drive map or /proc/mounts.
qx_add_test(winport_drives_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/DrivesTest.cpp LIBS winport)
