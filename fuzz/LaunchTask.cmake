# The game starter's reading of a launch task (the JSON text of a 0x9400 message).
qx_add_fuzz(fuzz_launch_task
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LaunchTaskFuzz.cpp ${PROJECT_SOURCE_DIR}/apps/gamestarter/LaunchTask.cpp
  LIBS qxprotocol QXCommonLib BaseCore)
if(TARGET fuzz_launch_task)
  target_include_directories(fuzz_launch_task PRIVATE ${PROJECT_SOURCE_DIR}/apps/gamestarter)
endif()
if(TARGET fuzz_launch_task_replay)
  target_include_directories(fuzz_launch_task_replay PRIVATE ${PROJECT_SOURCE_DIR}/apps/gamestarter)
endif()
