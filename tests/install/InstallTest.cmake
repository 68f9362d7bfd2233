# Run with -P: installs BUILD_DIR into WORK_DIR/prefix, builds HOST_DIR's program both ways and runs
# each; any step that fails fails the test. WORK_DIR is removed before and after.
cmake_minimum_required(VERSION 3.25)

function(step what)
  execute_process(${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

function(expect_host_output what)
  if(NOT step_output MATCHES "games: 2\nfirst: Star Saga\nversion: [0-9]+\\.[0-9]+\\.[0-9]+\n")
    message(FATAL_ERROR "${what}: unexpected output:\n${step_output}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
step("cmake --install" COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(lib winport BaseCore QXCommonLib PeerLink QXGameLib)
  file(GLOB versioned ${prefix}/lib*/lib${lib}.so.*.*.*)
  if(NOT versioned)
    message(FATAL_ERROR "no versioned shared object of ${lib} installed")
  endif()
endforeach()
foreach(path bin/qxtool bin/qxservice bin/qxmain bin/samplegame bin/gamestarter bin/sampleserver
             lib/systemd/user/qxservice.service include/QXGameLib/GameCenter/GameCenter.h
             include/winport/MessageLoop.h
             share/man/man1/qxservice.1 share/man/man1/qxtool.1 share/man/man1/qxmain.1
             share/man/man1/samplegame.1 share/man/man1/gamestarter.1 share/man/man1/sampleserver.1
             share/bash-completion/completions/qxtool share/bash-completion/completions/qxmain
             share/bash-completion/completions/qxservice
             share/doc/qxgamelib/README.md share/doc/qxgamelib/docs/service.md share/doc/qxgamelib/docs/README.md)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "${path} not installed")
  endif()
endforeach()

# The manual page tells what the program's help tells, and where the rest is.
file(READ ${prefix}/share/man/man1/qxservice.1 page)
if(NOT page MATCHES "keep\\\\-running" OR NOT page MATCHES "share/doc/qxgamelib")
  message(FATAL_ERROR "the manual page of qxservice lacks its options or its pointer to the documentation:\n${page}")
endif()

# Bash completion of the installed programs: commands and options from their own help.
step("bash completion" COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/CompletionCheck.sh ${prefix})
if(NOT step_output STREQUAL "updateini updatelist\nwatch\n--keep-running\n--explain\n")
  message(FATAL_ERROR "bash completion offered:\n${step_output}")
endif()

# The installed programs find the installed libraries.
step("run the installed service" COMMAND ${prefix}/bin/qxservice --version)
if(NOT step_output MATCHES "^qxservice [0-9]+\\.[0-9]+\\.[0-9]+")
  message(FATAL_ERROR "installed qxservice --version printed: ${step_output}")
endif()
file(READ ${prefix}/lib/systemd/user/qxservice.service unit)
if(NOT unit MATCHES "ExecStart=${prefix}/bin/qxservice --foreground --keep-running\n")
  message(FATAL_ERROR "the user unit does not start the service:\n${unit}")
endif()
if(NOT unit MATCHES "Documentation=man:qxservice\\(1\\) file://${prefix}/share/doc/qxgamelib/service.md\n")
  message(FATAL_ERROR "the user unit does not point to the installed documentation:\n${unit}")
endif()
# The user manager's own check of the unit, where systemd is installed.
find_program(SYSTEMD_ANALYZE systemd-analyze)
if(SYSTEMD_ANALYZE)
  file(MAKE_DIRECTORY ${WORK_DIR}/runtime)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_RUNTIME_DIR=${WORK_DIR}/runtime
                  ${SYSTEMD_ANALYZE} verify --user --man=no ${prefix}/lib/systemd/user/qxservice.service
                  RESULT_VARIABLE verify_rc ERROR_VARIABLE verify_err OUTPUT_VARIABLE verify_out)
  if(NOT verify_rc EQUAL 0 OR NOT "${verify_out}${verify_err}" STREQUAL "")
    message(FATAL_ERROR "systemd-analyze verify has remarks on the user unit:\n${verify_out}${verify_err}")
  endif()
else()
  message(STATUS "systemd-analyze not found: the user unit is not verified")
endif()

# Only the namespaced folders are on a consumer's include path; no test seam is installed.
foreach(path include/Config include/frame include/Updater include/QXGameLib/GameCenter/GameCenterTesting.h
             include/winport/ProfileTesting.h include/QXCommonLib/SQLMgrTesting.h)
  if(EXISTS ${prefix}/${path})
    message(FATAL_ERROR "${path} is installed")
  endif()
endforeach()
file(GLOB_RECURSE installed_headers ${prefix}/include/QXGameLib/*.h)
foreach(header IN LISTS installed_headers)
  file(STRINGS ${header} bare REGEX "#include \"(Config|frame|Updater|GameCenter|GameInfoMgr)/")
  if(bare)
    message(FATAL_ERROR "${header} includes a unit without its QXGameLib/ folder: ${bare}")
  endif()
endforeach()

# A project that asks for C++14 is refused by the package, with the reason.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${HOST_DIR} -B ${WORK_DIR}/host14 -G ${GENERATOR}
                -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CXX_STANDARD=14
                RESULT_VARIABLE rc14 OUTPUT_VARIABLE out14 ERROR_VARIABLE err14)
if(rc14 EQUAL 0 OR NOT "${out14}${err14}" MATCHES "QXGameLib needs C\\+\\+17 or later, but CMAKE_CXX_STANDARD is 14")
  message(FATAL_ERROR "a C++14 consumer was not refused with the reason (${rc14}):\n${out14}\n${err14}")
endif()

# Through the CMake package.
step("configure the host" COMMAND ${CMAKE_COMMAND} -S ${HOST_DIR} -B ${WORK_DIR}/host -G ${GENERATOR}
     -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
step("build the host" COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/host)
# The host runs in a sandbox: the platform's folders below ${WORK_DIR}/root, and HOME and the XDG
# folders below ${WORK_DIR}/home, which must stay empty (nothing falls back to the user's folders).
set(sandbox ${CMAKE_COMMAND} -E env QX_PLATFORM_ROOT=${WORK_DIR}/root HOME=${WORK_DIR}/home
    XDG_DATA_HOME=${WORK_DIR}/home/.local/share XDG_STATE_HOME=${WORK_DIR}/home/.local/state
    XDG_CONFIG_HOME=${WORK_DIR}/home/.config XDG_CACHE_HOME=${WORK_DIR}/home/.cache
    XDG_RUNTIME_DIR=${WORK_DIR}/home/run)
file(MAKE_DIRECTORY ${WORK_DIR}/root ${WORK_DIR}/home)
function(expect_sandbox_kept what)
  file(GLOB_RECURSE escaped ${WORK_DIR}/home/*)
  if(escaped)
    message(FATAL_ERROR "${what} wrote outside its sandbox, into the user's folders: ${escaped}")
  endif()
endfunction()
step("run the host (find_package)" COMMAND ${sandbox} ${WORK_DIR}/host/qxhost)
expect_sandbox_kept("the host (find_package)")
expect_host_output("find_package")

# Through pkg-config, with the compiler called directly.
file(GLOB pcdir LIST_DIRECTORIES true ${prefix}/lib*/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "${pcdir}")
step("pkg-config" COMMAND pkg-config --cflags --libs QXGameLib)
string(STRIP "${step_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS}")
get_filename_component(libdir ${pcdir} DIRECTORY)
step("compile the host (pkg-config)" COMMAND ${CXX} -std=c++17 ${extra} ${HOST_DIR}/main.cpp ${pc_flags}
     -Wl,-rpath,${libdir} -o ${WORK_DIR}/qxhost-pc)
step("run the host (pkg-config)" COMMAND ${sandbox} ${WORK_DIR}/qxhost-pc)
expect_sandbox_kept("the host (pkg-config)")
expect_host_output("pkg-config")

file(REMOVE_RECURSE ${WORK_DIR})
