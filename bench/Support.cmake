add_library(qxbenchmain STATIC ${CMAKE_CURRENT_LIST_DIR}/support/BenchMain.cpp)
target_include_directories(qxbenchmain PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(qxbenchmain PUBLIC benchmark::benchmark)
