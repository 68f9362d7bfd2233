qx_add_bench(bench_process SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProcessBench.cpp LIBS QXCommonLib qxtestsupport)
