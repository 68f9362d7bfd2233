# Launch and supervision: a fast supervision pass over 50 running games against one bare walk of
# /proc, and RunProcess of a small program against a bare posix_spawn of it.
qx_add_bench(bench_launch SOURCES ${CMAKE_CURRENT_LIST_DIR}/LaunchBench.cpp LIBS QXGameLib qxtestsupport)
