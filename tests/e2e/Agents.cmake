# End to end: the test binary is the service's host (endpoint and adapter in process, pumping its
# loop) and the peers qxmain and samplegame run as real child processes in a sandbox.
qx_add_test(e2e_agent_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/AgentsE2ETest.cpp LIBS QXGameLib)
if(TARGET e2e_agent_tests)
  add_dependencies(e2e_agent_tests qxmain samplegame)
endif()
