# Windows programs through the real Wine: the Windows test programs, built with MinGW into
# build/.../wine/ when MinGW is installed, and the tests that run them (label "wine": they run in
# ./dev test --wine, which installs Wine and MinGW and prepares the prefix).
find_program(QX_MINGW_CXX i686-w64-mingw32-g++)
if(QX_BUILD_TESTS AND NOT QX_FUZZ AND NOT QX_SANITIZE AND NOT QX_TSAN AND QX_MINGW_CXX AND TARGET qxservice)
  set(_wine_dir ${CMAKE_BINARY_DIR}/wine)
  set(_wine_programs "")
  foreach(_pair "qxwin_game:WinGame" "qxwin_launcher:WinLauncher" "qxwin_exit:WinExit")
    string(REPLACE ":" ";" _pair "${_pair}")
    list(GET _pair 0 _name)
    list(GET _pair 1 _source)
    set(_src ${CMAKE_CURRENT_LIST_DIR}/wine/${_source}.cpp)
    add_custom_command(OUTPUT ${_wine_dir}/${_name}.exe
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_wine_dir}
      COMMAND ${QX_MINGW_CXX} -municode -O2 -Wall -Wextra -Werror -static -o ${_wine_dir}/${_name}.exe ${_src}
      DEPENDS ${_src} ${CMAKE_CURRENT_LIST_DIR}/wine/WinOutput.h
      COMMENT "Building the Windows test program ${_name}.exe with MinGW")
    list(APPEND _wine_programs ${_wine_dir}/${_name}.exe)
  endforeach()
  add_custom_target(qx_wine_programs ALL DEPENDS ${_wine_programs})

  qx_add_test(e2e_wine_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/WineE2ETest.cpp ${CMAKE_CURRENT_LIST_DIR}/E2eSupport.cpp
    LIBS QXGameLib qxsampleplatform LABELS wine)
  add_dependencies(e2e_wine_tests qx_wine_programs qxservice qxmain)
endif()
