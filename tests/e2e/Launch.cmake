# Launch end to end: the test binary is the service's host (endpoint, game starter adapter, game
# center and a game instance in process) and gamestarter and the games run as real processes.
# Run as root, the tests that need an unprivileged service run themselves again as uid 65534.
if(QX_BUILD_TESTS AND NOT QX_FUZZ AND TARGET qx_launch_child)
  qx_add_test(e2e_launch_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/LaunchE2ETest.cpp LIBS QXGameLib)
  if(TARGET e2e_launch_tests)
    target_include_directories(e2e_launch_tests PRIVATE ${PROJECT_SOURCE_DIR}/QXGameLib/tests)
    add_dependencies(e2e_launch_tests gamestarter qx_launch_child samplegame)
  endif()
endif()
