qx_add_test(dns_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/NetToolThreadTest.cpp LIBS QXCommonLib BaseCore GTest::gtest_main)
