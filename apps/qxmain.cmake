# qxmain: the main client as the service sees it. Each command is a source file of apps/qxmain/
# that registers itself (Command.h); commands talk to the service through ServiceLink.h.
file(GLOB QXMAIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/qxmain/*.cpp)
add_executable(qxmain ${QXMAIN_SOURCES})
target_link_libraries(qxmain PRIVATE qxpeersupport)
