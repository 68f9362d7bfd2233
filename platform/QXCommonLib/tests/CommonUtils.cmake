# CommonUtils: processes against real children, shortcuts, folders and small system helpers.
if(TARGET qx_proc_child)
  qx_add_test(qxcommon_commonutils_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/CommonUtilsTest.cpp
    LIBS QXCommonLib)
  if(TARGET qxcommon_commonutils_tests)
    target_include_directories(qxcommon_commonutils_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/winport/tests)
    add_dependencies(qxcommon_commonutils_tests qx_proc_child)
  endif()
endif()
