# The service and the peers as real processes in sandboxes.
if(TARGET qxservice)
  qx_add_test(e2e_service_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServiceTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PlatformFlowTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/E2eSupport.cpp
    LIBS QXGameLib)
  if(TARGET e2e_service_tests)
    add_dependencies(e2e_service_tests qxservice qxmain samplegame gamestarter)
  endif()
endif()
