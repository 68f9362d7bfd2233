# Process snapshots, handles, spawning, ShellExecuteW and the command-line splitter.
if(QX_BUILD_TESTS AND NOT QX_FUZZ)
  add_executable(qx_proc_child ${CMAKE_CURRENT_LIST_DIR}/ProcessChild.cpp)
  qx_add_test(winport_process_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProcessTest.cpp ${CMAKE_CURRENT_LIST_DIR}/CommandLineTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/WineProcessTest.cpp
    LIBS winport)
  add_dependencies(winport_process_tests qx_proc_child)
endif()
