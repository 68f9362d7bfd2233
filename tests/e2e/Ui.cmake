# "qxmain ui" over plain HTTP: the safety rules of the page's server (every refusal is a 403 and
# changes nothing), against the real service and programs in a sandbox.
if(TARGET qxservice AND TARGET qxmain)
  if(NOT TARGET PkgConfig::HTTPLIB)
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  endif()
  qx_add_test(e2e_ui_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/UiTest.cpp ${CMAKE_CURRENT_LIST_DIR}/E2eSupport.cpp
    LIBS QXGameLib qxsampleplatform PkgConfig::HTTPLIB)
  if(TARGET e2e_ui_tests)
    add_dependencies(e2e_ui_tests qxservice qxmain samplegame gamestarter)
  endif()
endif()
