# The agent endpoint and its adapter, in process and against real peer processes (the agent
# library's test peer, and the qxmain and samplegame programs).
qx_add_test(agent_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/agent/AgentTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/agent/QXAgentTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/agent/QXAgentAdapterTest.cpp
  LIBS QXGameLib)
if(TARGET agent_tests)
  add_dependencies(agent_tests peerlink_peer)
endif()
