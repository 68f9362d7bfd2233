# The agent library's tests: unit tests of messages, values and frames, and tests against real
# peer processes (the peer program below, started by the tests as children).
if(QX_BUILD_TESTS AND NOT QX_FUZZ)
  add_executable(peerlink_peer ${CMAKE_CURRENT_LIST_DIR}/PeerMain.cpp)
  target_include_directories(peerlink_peer PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src)
  target_link_libraries(peerlink_peer PRIVATE PeerLink)
endif()
qx_add_test(peerlink_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShareMsgTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ShareAgentTest.cpp
  LIBS PeerLink)
if(TARGET peerlink_tests)
  target_include_directories(peerlink_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src)
  add_dependencies(peerlink_tests peerlink_peer)
endif()
