# The agent library's frame decoder.
qx_add_fuzz(fuzz_peerlink_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/PeerLinkFrameFuzz.cpp LIBS PeerLink)
foreach(_t fuzz_peerlink_frame fuzz_peerlink_frame_replay)
  if(TARGET ${_t})
    target_include_directories(${_t} PRIVATE ${PROJECT_SOURCE_DIR}/platform/PeerLink/src)
  endif()
endforeach()
# The agent record parser.
qx_add_fuzz(fuzz_peerlink_record SOURCES ${CMAKE_CURRENT_LIST_DIR}/PeerLinkRecordFuzz.cpp LIBS PeerLink)
foreach(_t fuzz_peerlink_record fuzz_peerlink_record_replay)
  if(TARGET ${_t})
    target_include_directories(${_t} PRIVATE ${PROJECT_SOURCE_DIR}/platform/PeerLink/src)
  endif()
endforeach()
