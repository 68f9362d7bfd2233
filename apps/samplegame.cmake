# samplegame: a game that speaks the game protocol with the service (see its --help).
file(GLOB SAMPLEGAME_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/samplegame/*.cpp)
add_executable(samplegame ${SAMPLEGAME_SOURCES})
target_link_libraries(samplegame PRIVATE qxpeersupport)
# A game runs from wherever it is installed (the platform copies it into game folders): besides the
# libraries beside it, it finds the ones of this build by their absolute folder.
set_target_properties(samplegame PROPERTIES BUILD_RPATH ${CMAKE_BINARY_DIR}/lib)
