# quarvel_vcl: the window's thin controls on Qt Widgets (switch, slider,
# picture button, picture, form), the application object, the question
# dialog and the desktop's document opener.
add_library(quarvel_vcl STATIC
  ${CMAKE_CURRENT_LIST_DIR}/application.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bit_btn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_dlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rx_switch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_execute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/track_bar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_font.cpp)
target_include_directories(quarvel_vcl PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_features(quarvel_vcl PUBLIC cxx_std_20)
target_link_libraries(quarvel_vcl PUBLIC Qt6::Widgets)

if(QUARVEL_BUILD_TESTS)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  # main() for widget tests, shared with app/.
  add_library(quarvel_widget_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/widget_test_main.cpp)
  target_link_libraries(quarvel_widget_test_main PUBLIC Qt6::Widgets GTest::gtest)
  # Widgets on Qt's offscreen platform: no display needed.
  quarvel_gtest(vcl_controls_test OWN_MAIN
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/bit_btn_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/form_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/image_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/message_dlg_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/rx_switch_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/shell_execute_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/track_bar_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/window_font_test.cpp
    LIBS quarvel_widget_test_main quarvel_vcl Qt6::Test
    ENV QT_QPA_PLATFORM=offscreen
    TIMEOUT 120)
endif()
