# qxmain: the main client as the service sees it. Each command is a source file of apps/qxmain/
# that registers itself (Command.h); commands talk to the service through ServiceLink.h.
# "qxmain ui" (apps/qxmain/ui/) serves the main client as a web page over Debian's cpp-httplib;
# the page's files (ui/page/) are compiled in as text.
file(GLOB QXMAIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/qxmain/*.cpp ${CMAKE_CURRENT_LIST_DIR}/qxmain/ui/*.cpp)
if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
set(_qx_ui_dir ${CMAKE_CURRENT_LIST_DIR}/qxmain/ui)
set(_qx_ui_assets ${CMAKE_CURRENT_BINARY_DIR}/qxmain_ui/UiAssets.cpp)
add_custom_command(OUTPUT ${_qx_ui_assets}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/qxmain_ui
  COMMAND ${CMAKE_COMMAND} -DPAGE=${_qx_ui_dir}/page -DOUT=${_qx_ui_assets} -P ${_qx_ui_dir}/EmbedPage.cmake
  DEPENDS ${_qx_ui_dir}/page/index.html ${_qx_ui_dir}/page/app.js ${_qx_ui_dir}/page/style.css ${_qx_ui_dir}/EmbedPage.cmake
  COMMENT "Embedding the page of qxmain ui")
add_executable(qxmain ${QXMAIN_SOURCES} ${_qx_ui_assets})
target_include_directories(qxmain PRIVATE ${CMAKE_CURRENT_LIST_DIR}/qxmain ${_qx_ui_dir})
target_link_libraries(qxmain PRIVATE qxpeersupport PkgConfig::HTTPLIB Threads::Threads)
