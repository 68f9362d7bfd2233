# What `cmake --install` puts under the prefix: the five libraries with versioned shared-object
# names, their public headers (one include folder per library), a CMake package
# (find_package(QXGameLib) gives QX::winport, QX::BaseCore, QX::QXCommonLib, QX::PeerLink and
# QX::QXGameLib), pkg-config files, the programs and the service's systemd user unit.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QX_LIBRARIES winport BaseCore QXCommonLib PeerLink QXGameLib)
# README and docs/ of the installed tree.
set(QX_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/qxgamelib)
# Programs are installed when they are part of this build.
set(QX_PROGRAMS qxservice qxtool qxmain samplegame gamestarter sampleserver)

# Installed programs find the libraries in ../lib, the libraries find each other beside themselves.
set(_qx_libdir_rel ${CMAKE_INSTALL_LIBDIR})

foreach(lib IN LISTS QX_LIBRARIES)
  set_target_properties(${lib} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "$ORIGIN")
endforeach()

# Headers, all namespaced below include/: the platform libraries as "<Lib>/X.h", the game
# library's units as "QXGameLib/<Unit>/X.h" (see install/InstallGameLibHeaders.cmake). The test
# seams (*Testing.h) stay in the tree. The Windows-named types and macros of winport are its
# interface and are installed with it.
foreach(lib winport BaseCore QXCommonLib PeerLink)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/${lib}/include/${lib}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT devel FILES_MATCHING PATTERN "*.h"
          PATTERN "*Testing.h" EXCLUDE)
  target_include_directories(${lib} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()
file(GLOB _qx_units LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR}/QXGameLib ${PROJECT_SOURCE_DIR}/QXGameLib/*)
set(_qx_unit_names "")
foreach(unit IN LISTS _qx_units)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/QXGameLib/${unit} AND NOT unit STREQUAL "tests")
    list(APPEND _qx_unit_names ${unit})
  endif()
endforeach()
install(CODE "
  set(SOURCE_DIR \"${PROJECT_SOURCE_DIR}/QXGameLib\")
  set(DEST \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_INCLUDEDIR}/QXGameLib\")
  set(UNITS \"${_qx_unit_names}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/install/InstallGameLibHeaders.cmake\")
" COMPONENT devel)
install(FILES ${PROJECT_BINARY_DIR}/QXGameLib/generated/frame/Version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QXGameLib/frame COMPONENT devel)
target_include_directories(QXGameLib INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# The interface needs C++17: a consumer gets it, and one that asks for less is told so by the
# package (QXGameLibConfig.cmake).
foreach(lib IN LISTS QX_LIBRARIES)
  target_compile_features(${lib} INTERFACE cxx_std_17)
endforeach()

install(TARGETS ${QX_LIBRARIES} EXPORT QXGameLibTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT devel
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT QXGameLibTargets NAMESPACE QX:: FILE QXGameLibTargets.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QXGameLib COMPONENT devel)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/install/QXGameLibConfig.cmake.in
  ${CMAKE_BINARY_DIR}/install/QXGameLibConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QXGameLib)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/QXGameLibConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/QXGameLibConfig.cmake
              ${CMAKE_BINARY_DIR}/install/QXGameLibConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QXGameLib COMPONENT devel)

# pkg-config: one file per library, each requiring the libraries below it.
set(QX_PC_REQUIRES_winport "")
set(QX_PC_REQUIRES_BaseCore "winport")
set(QX_PC_REQUIRES_QXCommonLib "BaseCore winport")
set(QX_PC_REQUIRES_PeerLink "BaseCore winport")
set(QX_PC_REQUIRES_QXGameLib "QXCommonLib PeerLink BaseCore winport")
set(QX_PC_CFLAGS_QXGameLib "")
set(QX_PC_LIBS_winport "-pthread")
# The files find the prefix from where they lie, so an installed tree may be moved.
string(REGEX REPLACE "[^/]+" ".." QX_PC_PREFIX_FROM_PCDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
foreach(lib IN LISTS QX_LIBRARIES)
  set(QX_PC_NAME ${lib})
  set(QX_PC_REQUIRES "${QX_PC_REQUIRES_${lib}}")
  set(QX_PC_CFLAGS "${QX_PC_CFLAGS_${lib}}")
  set(QX_PC_LIBS_PRIVATE "${QX_PC_LIBS_${lib}}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/install/library.pc.in ${CMAKE_BINARY_DIR}/install/${lib}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/install/${lib}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT devel)
endforeach()

# The programs that are copied into game and client folders (a game, the game starter) also name
# the installed library folder itself.
set(QX_COPIED_PROGRAMS samplegame gamestarter)
foreach(prog IN LISTS QX_PROGRAMS)
  if(TARGET ${prog})
    set(_qx_rpath "$ORIGIN/../${_qx_libdir_rel}")
    if(prog IN_LIST QX_COPIED_PROGRAMS)
      list(APPEND _qx_rpath ${CMAKE_INSTALL_FULL_LIBDIR})
    endif()
    set_target_properties(${prog} PROPERTIES INSTALL_RPATH "${_qx_rpath}")
    install(TARGETS ${prog} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  endif()
endforeach()

# A manual page for each program, made from its --help and --version at build time (Debian's
# help2man), in share/man/man1.
set(QX_MAN_qxservice "the game platform's background service")
set(QX_MAN_qxtool "the developer tool over the game library")
set(QX_MAN_qxmain "stands in for the platform's main client")
set(QX_MAN_samplegame "a game that speaks the platform's game protocol")
set(QX_MAN_gamestarter "starts programs for the game platform's service")
set(QX_MAN_sampleserver "the game platform's servers on the loopback address")
find_program(QX_HELP2MAN help2man)
if(QX_HELP2MAN)
  set(_qx_man_pages "")
  foreach(prog IN LISTS QX_PROGRAMS)
    if(NOT TARGET ${prog})
      continue()
    endif()
    set(_qx_page ${CMAKE_BINARY_DIR}/man/${prog}.1)
    add_custom_command(OUTPUT ${_qx_page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${QX_HELP2MAN} --no-info --no-discard-stderr "--name=${QX_MAN_${prog}}"
              --include=${PROJECT_SOURCE_DIR}/cmake/install/man-see-also.h2m --output=${_qx_page} $<TARGET_FILE:${prog}>
      DEPENDS ${prog} ${PROJECT_SOURCE_DIR}/cmake/install/man-see-also.h2m
      COMMENT "Manual page of ${prog}" VERBATIM)
    list(APPEND _qx_man_pages ${_qx_page})
  endforeach()
  add_custom_target(qx_man_pages ALL DEPENDS ${_qx_man_pages})
  install(FILES ${_qx_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
else()
  message(STATUS "help2man not found: no manual pages (the Debian package help2man makes them)")
endif()

# Bash completion for the three programs a user types, from their own --help.
foreach(prog qxtool qxmain qxservice)
  install(FILES ${PROJECT_SOURCE_DIR}/apps/completion/qxgamelib.bash
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME ${prog} COMPONENT runtime)
endforeach()

# README and the pages of docs/, as README links them.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QX_INSTALL_DOCDIR} COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${QX_INSTALL_DOCDIR}/docs COMPONENT runtime
        FILES_MATCHING PATTERN "*.md")

# The user unit starts the installed service: its path is the prefix of the installation (also
# one given with "cmake --install --prefix"), so the unit is written at install time. It goes to
# lib/systemd/user whatever the library folder is (lib/x86_64-linux-gnu for the prefix /usr): the
# user manager never looks in a multiarch library folder.
install(CODE "
  file(READ \"${PROJECT_SOURCE_DIR}/apps/qxservice/qxservice.service.in\" qx_unit)
  string(REPLACE \"@CMAKE_INSTALL_FULL_BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" qx_unit \"\${qx_unit}\")
  string(REPLACE \"@QX_INSTALL_FULL_DOCDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${QX_INSTALL_DOCDIR}\" qx_unit \"\${qx_unit}\")
  set(qx_unit_path \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/qxservice.service\")
  message(STATUS \"Installing: \${qx_unit_path}\")
  file(WRITE \"\${qx_unit_path}\" \"\${qx_unit}\")
" COMPONENT runtime)
