# gamestarter: the peer that starts programs for the service with raised rights (game starter
# channel, message numbers 0x9400 and 0x9401).
file(GLOB GAMESTARTER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/gamestarter/*.cpp)
add_executable(gamestarter ${GAMESTARTER_SOURCES})
target_link_libraries(gamestarter PRIVATE QXCommonLib PeerLink BaseCore winport)
# The version text of this build.
target_include_directories(gamestarter PRIVATE ${PROJECT_BINARY_DIR}/QXGameLib/generated)
# The platform copies the game starter into the main client's folder: it finds the libraries of
# this build by their absolute folder too.
set_target_properties(gamestarter PROPERTIES BUILD_RPATH ${CMAKE_BINARY_DIR}/lib)
