add_executable(qxdemo ${CMAKE_CURRENT_LIST_DIR}/qxdemo/main.cpp)
target_link_libraries(qxdemo PRIVATE QXGameLib)
