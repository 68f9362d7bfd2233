qx_add_bench(bench_json SOURCES ${CMAKE_CURRENT_LIST_DIR}/JsonBench.cpp LIBS QXCommonLib BaseCore PkgConfig::JSONCPP)
