# The update list parser against a bare tokenizer, and InitInfo against bare CheckGamePath calls.
qx_add_bench(bench_updater SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdaterBench.cpp LIBS QXGameLib qxtestsupport)
