qx_add_test(http_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpCommandTest.cpp LIBS QXCommonLib BaseCore)
