# sampleserver's reading of a request (path and query into a served file) and of a rule line.
qx_add_fuzz(fuzz_sampleserver_request
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SampleServerRequestFuzz.cpp ${PROJECT_SOURCE_DIR}/apps/sampleserver/Rules.cpp
  LIBS qxtestsupport)
foreach(target fuzz_sampleserver_request fuzz_sampleserver_request_replay)
  if(TARGET ${target})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/apps/sampleserver)
  endif()
endforeach()
