# samplegame: a game that speaks the game protocol with the service (see its --help).
file(GLOB SAMPLEGAME_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/samplegame/*.cpp)
add_executable(samplegame ${SAMPLEGAME_SOURCES})
target_link_libraries(samplegame PRIVATE qxpeersupport)
