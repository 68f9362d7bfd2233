# Launch and supervision: the game starter adapter's start decision and channel, the game
# center's process supervision, and the launch, shortcut and tool members of the game instance,
# with real child processes (copies of qx_launch_child under unique names).
if(QX_BUILD_TESTS AND NOT QX_FUZZ)
  add_executable(qx_launch_child ${CMAKE_CURRENT_LIST_DIR}/LaunchChild.cpp)
  qx_add_test(launch_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/GameInfoTestMain.cpp
      ${CMAKE_CURRENT_LIST_DIR}/GameCenterProcessTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/GameInfoRunTest.cpp
    LIBS QXGameLib)
  add_dependencies(launch_tests qx_launch_child)
endif()

# The game starter adapter on a sandboxed endpoint with in-process peer agents.
qx_add_test(gamestarter_adapter_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/agent/AgentTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GameStarterAdapterTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GameInfoLaunchTest.cpp
  LIBS QXGameLib)
if(TARGET gamestarter_adapter_tests)
  add_dependencies(gamestarter_adapter_tests qx_launch_child)
endif()
