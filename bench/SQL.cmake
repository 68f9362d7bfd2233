qx_add_bench(bench_sql SOURCES ${CMAKE_CURRENT_LIST_DIR}/SQLBench.cpp LIBS QXCommonLib BaseCore qxtestsupport PkgConfig::SQLITE3)
