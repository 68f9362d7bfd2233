# qxservice's start against the same library calls in a plain process and against the bare way of
# the same work (BareInstallScan.cpp), its answers while it derives a large list, and its memory.
if(TARGET qxservice AND QX_BUILD_BENCH AND NOT QX_FUZZ)
  add_executable(bench_service_host ${CMAKE_CURRENT_LIST_DIR}/ServiceHost.cpp)
  target_link_libraries(bench_service_host PRIVATE QXGameLib)
  add_executable(bench_install_bare ${CMAKE_CURRENT_LIST_DIR}/BareInstallScan.cpp)
  target_include_directories(bench_install_bare PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
  target_link_libraries(bench_install_bare PRIVATE winport PkgConfig::CURL PkgConfig::JSONCPP)
  qx_add_bench(bench_service SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServiceBench.cpp
    LIBS QXGameLib qxtestsupport qxsampleplatform)
  add_dependencies(bench_service qxservice bench_service_host bench_install_bare)
endif()
