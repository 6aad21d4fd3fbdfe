# quarvel_pulse: the device backend on the sound server (libpulse threaded
# main loop). Its tests need the private test server: label "rig".
add_library(quarvel_pulse STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pulse_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pulse_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pulse_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pulse_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pulse_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pulse_stream.cpp)
target_include_directories(quarvel_pulse PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quarvel_pulse PRIVATE PkgConfig::PULSE)
if(TARGET quarvel_platform)
  target_link_libraries(quarvel_pulse PUBLIC quarvel_platform)
endif()

# quarvel_pulse_simple: blocking play and record beside the program, for
# tests and measurements.
pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
add_library(quarvel_pulse_simple STATIC ${CMAKE_CURRENT_LIST_DIR}/pulse_simple_io.cpp)
target_include_directories(quarvel_pulse_simple PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quarvel_pulse_simple PRIVATE PkgConfig::PULSE_SIMPLE PkgConfig::PULSE)

if(QUARVEL_BUILD_TESTS)
  # quarvel_pulse_rig: the private test server's devices, and stopping and
  # starting it (scripts/sound-rig).
  add_library(quarvel_pulse_rig STATIC ${CMAKE_CURRENT_LIST_DIR}/pulse_rig.cpp)
  target_include_directories(quarvel_pulse_rig PUBLIC ${PROJECT_SOURCE_DIR})

  quarvel_gtest(platform_pulse_backend_test OWN_MAIN
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/pulse_backend_test.cpp
    LIBS quarvel_pulse quarvel_pulse_simple quarvel_pulse_rig quarvel_platform quarvel_qt_test_main
    ENV QUARVEL_SCRIPTS_DIR=${PROJECT_SOURCE_DIR}/scripts
    LABELS rig
    TIMEOUT 120)
endif()
