# GetPrivateProfileStringW over every key of a large list against a bare parse into hash maps.
qx_add_bench(bench_profile SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProfileBench.cpp LIBS QXCommonLib winport qxtestsupport)
