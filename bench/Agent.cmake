# The service's agents against bare agent messaging, in the same run.
qx_add_bench(bench_agent SOURCES ${CMAKE_CURRENT_LIST_DIR}/AgentBench.cpp LIBS QXGameLib qxtestsupport)
