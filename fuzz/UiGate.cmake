# The request gate of "qxmain ui": the Cookie header and the request's Host, Origin and token.
qx_add_fuzz(fuzz_ui_gate
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UiGateFuzz.cpp ${PROJECT_SOURCE_DIR}/apps/qxmain/ui/UiGate.cpp LIBS winport)
foreach(_t fuzz_ui_gate fuzz_ui_gate_replay)
  if(TARGET ${_t})
    target_include_directories(${_t} PRIVATE ${PROJECT_SOURCE_DIR}/apps/qxmain/ui)
  endif()
endforeach()
