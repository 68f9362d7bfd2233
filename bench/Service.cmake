# qxservice's start against the same library calls in a plain process, and its memory.
if(TARGET qxservice AND QX_BUILD_BENCH AND NOT QX_FUZZ)
  add_executable(bench_service_host ${CMAKE_CURRENT_LIST_DIR}/ServiceHost.cpp)
  target_link_libraries(bench_service_host PRIVATE QXGameLib)
  qx_add_bench(bench_service SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServiceBench.cpp LIBS QXGameLib qxtestsupport)
  add_dependencies(bench_service qxservice bench_service_host)
endif()
