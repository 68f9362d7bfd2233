# qxservice: the host daemon of the game library. Its sources are the files of apps/qxservice/,
# one per concern (start and stop, events, host commands, notifications, games).
file(GLOB QXSERVICE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/qxservice/*.cpp)
add_executable(qxservice ${QXSERVICE_SOURCES})
target_link_libraries(qxservice PRIVATE QXGameLib)
