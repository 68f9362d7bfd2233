# The server game list: conversion plus reading against jsoncpp's parse, the older procedure
# against a bare parse into hash maps, look-ups of every game against a plain hash map, and peak
# memory.
qx_add_bench(bench_gamelist SOURCES ${CMAKE_CURRENT_LIST_DIR}/GameListBench.cpp
  LIBS QXGameLib qxtestsupport qxsampleplatform PkgConfig::JSONCPP)
