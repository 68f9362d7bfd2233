# Tests of the message loop, the process clock, thread timers and message-only windows.
qx_add_test(winport_loop_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MessageLoopTest.cpp
  LIBS winport)
