# qxservice: the host daemon of the game library. Its sources are the files of apps/qxservice/,
# one per concern (start and stop, events, host commands, notifications, games); all but main.cpp
# form a static library that the fuzz target of the host commands links too.
file(GLOB QXSERVICE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/qxservice/*.cpp)
list(FILTER QXSERVICE_SOURCES EXCLUDE REGEX "/main\\.cpp$")
add_library(qxservicecore STATIC ${QXSERVICE_SOURCES})
target_include_directories(qxservicecore PUBLIC ${CMAKE_CURRENT_LIST_DIR}/qxservice)
target_link_libraries(qxservicecore PUBLIC QXGameLib)
add_executable(qxservice ${CMAKE_CURRENT_LIST_DIR}/qxservice/main.cpp)
target_link_libraries(qxservice PRIVATE qxservicecore)
