# What the peer programs qxmain and samplegame share (JSON lines, stop signals, options), and the
# table of games that qxmain and qxtool print.
add_library(qxpeersupport STATIC ${CMAKE_CURRENT_LIST_DIR}/peersupport/PeerSupport.cpp
            ${CMAKE_CURRENT_LIST_DIR}/peersupport/GameTable.cpp)
target_include_directories(qxpeersupport PUBLIC ${CMAKE_CURRENT_LIST_DIR}/peersupport)
target_link_libraries(qxpeersupport PUBLIC QXGameLib)
