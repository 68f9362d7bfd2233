# Loading the game library with dlopen, in a child process, builds and writes nothing. The test
# binary does not link the game library; it loads the built file.
if(QX_BUILD_TESTS AND NOT QX_FUZZ)
  qx_add_test(qxgamelib_load_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame/LibraryLoadTest.cpp
    LIBS ${CMAKE_DL_LIBS})
  add_dependencies(qxgamelib_load_tests QXGameLib)
  target_compile_definitions(qxgamelib_load_tests PRIVATE
    QX_LIB_QXGAMELIB="$<TARGET_FILE:QXGameLib>"
    QX_LIB_QXCOMMONLIB="$<TARGET_FILE:QXCommonLib>"
    QX_LIB_BASECORE="$<TARGET_FILE:BaseCore>")
endif()

# The frame's logging helper and event firing.
qx_add_test(qxgamelib_frame_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame/FrameTest.cpp
  LIBS QXGameLib)
