# The service and the peers as real processes in sandboxes.
if(TARGET qxservice)
  qx_add_test(e2e_service_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServiceTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PlatformFlowTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ProgramMessagesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ScaleTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/E2eSupport.cpp
    LIBS QXGameLib qxsampleplatform)
  if(TARGET e2e_service_tests)
    add_dependencies(e2e_service_tests qxservice qxmain samplegame gamestarter sampleserver qxtool qxdemo)
  endif()
endif()

# The demo of the whole platform keeps working: it ends with the service's clean stop.
if(TARGET qxdemo AND QX_BUILD_TESTS AND NOT QX_FUZZ)
  add_test(NAME e2e.demo_platform COMMAND qxdemo platform)
  set_tests_properties(e2e.demo_platform PROPERTIES TIMEOUT 120
    PASS_REGULAR_EXPRESSION "qxservice +stopped cleanly \\(exit status 0\\)" FAIL_REGULAR_EXPRESSION "FAILED")
endif()

# The service as the host of the whole library, against sampleserver.
if(TARGET qxservice)
  qx_add_test(e2e_host_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/HostFlowTest.cpp ${CMAKE_CURRENT_LIST_DIR}/E2eSupport.cpp
    LIBS QXGameLib qxsampleplatform)
  if(TARGET e2e_host_tests)
    add_dependencies(e2e_host_tests qxservice qxmain samplegame gamestarter sampleserver)
  endif()
endif()

# README's session by hand, line by line as it stands: it ends with a game installed and run.
if(TARGET qxservice AND TARGET samplegame AND TARGET sampleserver AND QX_BUILD_TESTS AND NOT QX_FUZZ)
  add_test(NAME e2e.readme_session
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/ReadmeSession.sh ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}
            ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(e2e.readme_session PROPERTIES TIMEOUT 120 PASS_REGULAR_EXPRESSION "README session passed")
endif()
