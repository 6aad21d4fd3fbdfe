# State-machine fuzzing of the recorder and the player on scripted devices.
# fuzz_allocations.cpp replaces the global operator new and delete in this
# test program only, to keep account of the components' heap blocks.
quarvel_gtest(wave_enhwave_fuzz_test OWN_MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/enhwave_fuzz_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fuzz_devices.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fuzz_allocations.cpp
  LIBS quarvel_wave quarvel_scripted quarvel_qt_test_main
  TIMEOUT 600)
