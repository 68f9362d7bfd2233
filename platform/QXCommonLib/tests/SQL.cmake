# The SQL manager over a real SQLite file; its own main also serves as the killed writer child.
qx_add_test(sql_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/SQLMgrTest.cpp LIBS QXCommonLib BaseCore)
