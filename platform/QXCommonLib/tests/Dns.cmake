qx_add_test(dns_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/DnsResolveTest.cpp LIBS QXCommonLib BaseCore)
