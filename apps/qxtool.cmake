# qxtool: the developer CLI over the library. Each subcommand is a source file of apps/qxtool/
# that registers itself (Command.h), so a new subcommand is a new file.
file(GLOB QXTOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/qxtool/*.cpp)
add_executable(qxtool ${QXTOOL_SOURCES})
target_link_libraries(qxtool PRIVATE QXGameLib qxpeersupport)
