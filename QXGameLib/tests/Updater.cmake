# The update side: the update list parser, the updaters over a loopback server, the game center's
# orchestration and gray release, and the game instance's initialisation.
qx_add_test(updater_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater/UpdaterTestMain.cpp
          ${CMAKE_CURRENT_LIST_DIR}/updater/UpdateListTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/updater/UpdaterTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/updater/GrayTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/updater/InitInfoTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/updater/SampleServerTest.cpp
  LIBS QXGameLib qxtestsupport)
if(TARGET updater_tests)  # sampleserver is declared later, under apps/
  add_dependencies(updater_tests sampleserver)
endif()
# qxtool updatelist, run as a child process.
qx_add_test(updater_tool_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater/UpdateListToolTest.cpp LIBS QXGameLib qxtestsupport)
if(TARGET updater_tool_tests)  # qxtool is declared later, under apps/
  add_dependencies(updater_tool_tests qxtool)
endif()
