# Tests of the configuration classes (application configuration, path manager, configuration
# database, game settings and temporary data) and their child-process helper.
if(QX_BUILD_TESTS AND NOT QX_FUZZ)
  add_executable(config_child ${CMAKE_CURRENT_LIST_DIR}/ConfigChild.cpp)
  target_link_libraries(config_child PRIVATE QXGameLib)
endif()

qx_add_test(config_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ConfigAppConfigTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConfigDBTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConfigGameSettingsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConfigPersistenceTest.cpp
  LIBS QXGameLib PkgConfig::SQLITE3)
if(TARGET config_tests)
  add_dependencies(config_tests config_child)
endif()
