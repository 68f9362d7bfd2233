# Tests of the game instances: patch progress, the instance model and its checks, the registry,
# the install search and its strategies, and the update configuration file.
qx_add_test(game_instance_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GameInfoTestMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GameProgressTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateConfigTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GameInfoModelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GameInfoCheckTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GameInfoResourceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GameInfoMgrTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GameSearchStrategyTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GameSearchRowsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GameSearchPassTest.cpp
  LIBS QXGameLib)

# The qxtool checks, run as a child process.
qx_add_test(game_instance_tool_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/GameInfoToolTest.cpp LIBS QXGameLib)
if(TARGET game_instance_tool_tests)  # qxtool is declared later, under apps/
  add_dependencies(game_instance_tool_tests qxtool)
endif()
