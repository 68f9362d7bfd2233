# The agent library against a bare Unix-domain socket.
qx_add_bench(bench_peerlink SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShareAgentBench.cpp
  LIBS PeerLink qxtestsupport)
