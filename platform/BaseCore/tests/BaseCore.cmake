# Tests of the core runtime library.
qx_add_test(basecore_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ProtoValueTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FormatterTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CodeConversionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SingletonTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MsgProcessorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoggerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WTimerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileExTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CommandLineTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PackedTextTest.cpp
  LIBS BaseCore winport)
