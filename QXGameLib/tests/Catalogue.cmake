# The game list reader, the catalogue, the game center's server game list and qxtool gamelist.
qx_add_test(gamelist_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GameListReaderTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/RecordTextTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/GameListToolTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/CatalogueTest.cpp
  LIBS QXGameLib PkgConfig::JSONCPP)
qx_add_test(gamecenter_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GameCenterTest.cpp
  LIBS QXGameLib)
if(TARGET gamelist_tests)
  target_compile_definitions(gamelist_tests PRIVATE QX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
if(TARGET gamelist_tests AND TARGET qxtool)
  add_dependencies(gamelist_tests qxtool)
endif()
