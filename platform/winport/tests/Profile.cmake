# The private-profile functions and the INI text model. The test binary also serves as the
# writer child of the multi-process tests (see ProfileTestMain.cpp).
qx_add_test(winport_profile_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ProfileTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProfileProcessTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProfileTestMain.cpp
  LIBS winport)
