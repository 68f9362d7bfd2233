# qxdemo: the demos behind "./dev demo". The platform demo runs the real programs in a throw-away
# sandbox made with the test-only sandbox and child process helpers.
file(GLOB QXDEMO_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/qxdemo/*.cpp)
add_executable(qxdemo ${QXDEMO_SOURCES})
target_link_libraries(qxdemo PRIVATE QXGameLib qxsampleplatform qxpeersupport)
