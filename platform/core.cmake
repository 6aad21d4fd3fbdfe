# quarvel_platform: the waveform-audio functions (mmsystem), the hidden
# notification windows on the Qt event loop (hwnd), the component base and a
# small event-loop helper. Qt stays inside the .cpp files.
add_library(quarvel_platform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/mmsystem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hwnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_loop.cpp)
get_filename_component(QUARVEL_PLATFORM_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
target_include_directories(quarvel_platform PUBLIC ${QUARVEL_PLATFORM_ROOT})
target_compile_features(quarvel_platform PUBLIC cxx_std_20)
target_link_libraries(quarvel_platform PRIVATE Qt6::Core)

# quarvel_scripted: the device backend that tests drive by hand.
add_library(quarvel_scripted STATIC ${CMAKE_CURRENT_LIST_DIR}/scripted_backend.cpp)
target_link_libraries(quarvel_scripted PUBLIC quarvel_platform)

# quarvel_qt_test_main: main() for test programs that need the event loop
# (quarvel_gtest(... OWN_MAIN LIBS quarvel_qt_test_main ...)).
if(QUARVEL_BUILD_TESTS)
  add_library(quarvel_qt_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/qt_test_main.cpp)
  target_link_libraries(quarvel_qt_test_main PUBLIC Qt6::Core GTest::gtest)

  quarvel_gtest(platform_hwnd_test OWN_MAIN
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/hwnd_test.cpp
    LIBS quarvel_platform quarvel_qt_test_main Qt6::Core)
  quarvel_gtest(platform_mmsystem_test OWN_MAIN
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/mmsystem_test.cpp
    LIBS quarvel_scripted quarvel_qt_test_main)
endif()
