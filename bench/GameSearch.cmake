# The install search over two drives of 2,000 top-level folders against a bare walk.
qx_add_bench(bench_game_search SOURCES ${CMAKE_CURRENT_LIST_DIR}/GameSearchBench.cpp LIBS QXGameLib qxtestsupport)
