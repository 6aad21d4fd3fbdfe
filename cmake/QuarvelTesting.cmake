# SPDX-License-Identifier: GPL-3.0-or-later
# What every test program of the project shares: GoogleTest, Qt Test, the
# sanitizer options, and quarvel_gtest() to build and register one program.
if(QUARVEL_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
endif()
# Qt Test: widget tests click and type with it; the scope benchmark drives the
# window with it too.
if(QUARVEL_BUILD_TESTS OR QUARVEL_BUILD_BENCH)
  find_package(Qt6 REQUIRED COMPONENTS Test)
endif()

cmake_path(SET quarvel_lsan_suppressions NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../scripts/lsan.supp)

# quarvel_test_environment(out_var [XCB])
# Sets out_var to the environment (VAR=value list) that every test needs in
# this build: in a sanitizer build, leaks are errors, the first report aborts,
# and the known leaks of system libraries (scripts/lsan.supp) are accepted.
# XCB: the test shows windows on the X display; libxkbcommon-x11 then hands
# strndup atom names that end without a zero byte, which is allowed, but which
# strict string checks take for an overflow inside that library.
function(quarvel_test_environment out_var)
  cmake_parse_arguments(E "XCB" "" "" ${ARGN})
  set(env "")
  if(E_XCB)
    list(APPEND env QT_QPA_PLATFORM=xcb)
  endif()
  if(QUARVEL_SANITIZE)
    set(asan detect_leaks=1:abort_on_error=1)
    if(E_XCB)
      string(APPEND asan :strict_string_checks=0)
    endif()
    list(APPEND env ASAN_OPTIONS=${asan}
      LSAN_OPTIONS=suppressions=${quarvel_lsan_suppressions}:print_suppressions=0
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
  endif()
  set(${out_var} ${env} PARENT_SCOPE)
endfunction()

# quarvel_gtest(NAME [OWN_MAIN] [XCB] SOURCES src... [LIBS lib...] [ENV VAR=value...] [LABELS label...] [TIMEOUT seconds])
# Builds one GoogleTest program and registers it with CTest as one test.
# Tests that need the private sound server or X display get them from the
# environment that ./test sets up (scripts/test-env); label them "rig".
# OWN_MAIN: the sources hold main() (for instance to make a QApplication first).
# XCB: the test shows real windows on the X display (see quarvel_test_environment).
function(quarvel_gtest name)
  if(NOT QUARVEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "OWN_MAIN;XCB" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_OWN_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_XCB)
    quarvel_test_environment(env XCB)
  else()
    quarvel_test_environment(env)
  endif()
  list(APPEND env ${T_ENV})
  if(env)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  endif()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  # Tests on the shared sound server and display run one at a time.
  if("rig" IN_LIST T_LABELS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK sound_rig)
  endif()
endfunction()
