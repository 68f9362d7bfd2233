# qx_add_test(NAME SOURCES a.cpp b.cpp LIBS x y [LABELS l])
#   A GoogleTest executable registered with CTest, one CTest test per GoogleTest case. Its main
#   is testsupport's (the whole process in a sandbox of its own) unless its sources hold one.
#   GoogleTest, GoogleMock and testsupport are linked here: LIBS names only what is tested.
#   LABELS marks its tests for ctest -L (tests labelled "wine" run only in ./dev test --wine).
function(qx_add_test name)
  if(NOT QX_BUILD_TESTS OR QX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  foreach(lib IN ITEMS GTest::gtest_main GTest::gmock_main GTest::gtest GTest::gmock)
    if(lib IN_LIST T_LIBS)
      message(FATAL_ERROR "qx_add_test(${name}): do not name ${lib} in LIBS; qx_add_test links "
                          "GoogleTest itself, with testsupport's main")
    endif()
  endforeach()
  set(labels "")
  if(T_LABELS)
    set(labels LABELS "${T_LABELS}")
  endif()
  add_executable(${name} ${T_SOURCES})
  # qxtestmain first: its main is the one the linker takes.
  target_link_libraries(${name} PRIVATE qxtestmain ${T_LIBS} qxtestsupport GTest::gtest GTest::gmock Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "QX_TEST_BIN_DIR=${CMAKE_BINARY_DIR}/bin" ${labels})
endfunction()

# qx_add_bench(NAME SOURCES a.cpp LIBS x)
#   A Google Benchmark executable; bench/BenchMain prints ours/baseline ratios.
function(qx_add_bench name)
  if(NOT QX_BUILD_BENCH OR QX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} qxbenchmain benchmark::benchmark Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY QX_BENCHES ${name})
endfunction()

# qx_add_fuzz(NAME SOURCES a.cpp LIBS x)
#   With QX_FUZZ: a libFuzzer binary. Otherwise: the same entry point behind a driver that
#   replays the seed corpus fuzz/corpus/NAME as a CTest test, so every past crash stays fixed.
function(qx_add_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(QX_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY QX_FUZZERS ${name})
  elseif(QX_BUILD_TESTS)
    add_executable(${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    add_test(NAME fuzz_replay.${name}
      COMMAND ${name}_replay ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()
