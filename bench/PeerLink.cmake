# The agent library against a bare Unix-domain socket.
qx_add_bench(bench_peerlink SOURCES ${PROJECT_SOURCE_DIR}/platform/PeerLink/bench/ShareAgentBench.cpp
  LIBS PeerLink qxtestsupport)
