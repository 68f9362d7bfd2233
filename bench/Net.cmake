qx_add_bench(bench_net SOURCES ${CMAKE_CURRENT_LIST_DIR}/NetBench.cpp LIBS QXCommonLib BaseCore qxtestsupport PkgConfig::CURL)
