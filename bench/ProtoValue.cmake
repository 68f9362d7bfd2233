# ProtoValue against jsoncpp's Json::Value on a game-record-shaped object.
qx_add_bench(bench_protovalue
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProtoValueBench.cpp
  LIBS BaseCore winport PkgConfig::JSONCPP)
