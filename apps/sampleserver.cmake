# sampleserver: the platform's servers on loopback for the demo and the end-to-end tests, a folder
# served over Debian's cpp-httplib with per-address behaviours (refuse, stall, status, slow).
if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
add_executable(sampleserver ${CMAKE_CURRENT_LIST_DIR}/sampleserver/main.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/sampleserver/Rules.cpp)
# qxtestsupport for the server library's warm-up that the loopback test servers use too.
target_link_libraries(sampleserver PRIVATE qxtestsupport BaseCore PkgConfig::HTTPLIB Threads::Threads)
# The version text of this build.
target_include_directories(sampleserver PRIVATE ${PROJECT_BINARY_DIR}/QXGameLib/generated)
