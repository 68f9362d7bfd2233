# The supervision tick over 20 Windows games running through Wine (skipped, with a line saying
# so, where ./dev test --wine has not installed and prepared Wine).
qx_add_bench(bench_wine SOURCES ${CMAKE_CURRENT_LIST_DIR}/WineBench.cpp LIBS QXGameLib qxtestsupport)
