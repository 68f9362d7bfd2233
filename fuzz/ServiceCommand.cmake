# The service's host commands (message 0x100 from the main client).
if(TARGET qxservicecore)
  qx_add_fuzz(fuzz_service_command SOURCES ${CMAKE_CURRENT_LIST_DIR}/ServiceCommandFuzz.cpp LIBS qxservicecore qxtestsupport)
endif()
