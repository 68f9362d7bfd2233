qx_add_test(json_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/JsonConvertorTest.cpp LIBS QXCommonLib BaseCore)
