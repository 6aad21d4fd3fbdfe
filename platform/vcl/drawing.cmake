# quarvel_vcl_draw: the drawing box with its canvas, and the control that
# shows one frame of a multi-frame GIF picture.
add_library(quarvel_vcl_draw STATIC
  ${CMAKE_CURRENT_LIST_DIR}/canvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paint_box.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gif_animator.cpp)
target_include_directories(quarvel_vcl_draw PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quarvel_vcl_draw PUBLIC Qt6::Widgets)

if(QUARVEL_BUILD_TESTS)
  quarvel_gtest(vcl_canvas_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/canvas_test.cpp LIBS quarvel_vcl_draw)
endif()

if(QUARVEL_BUILD_TESTS)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  # Widget tests on Qt's offscreen platform, reading back what the window shows.
  add_library(quarvel_vcl_draw_testing STATIC ${CMAKE_CURRENT_LIST_DIR}/drawing_test_window.cpp)
  target_link_libraries(quarvel_vcl_draw_testing PUBLIC quarvel_vcl_draw Qt6::Test GTest::gtest)
  quarvel_gtest(vcl_paint_box_test OWN_MAIN
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/paint_box_test.cpp
    LIBS quarvel_widget_test_main quarvel_vcl_draw_testing
    ENV QT_QPA_PLATFORM=offscreen
    TIMEOUT 120)
endif()

if(QUARVEL_BUILD_TESTS)
  # The level meter's committed picture, read with Qt's GIF reader.
  quarvel_gtest(vcl_meter_gif_test OWN_MAIN
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/meter_gif_test.cpp
    LIBS quarvel_widget_test_main quarvel_vcl_draw_testing
    ENV QT_QPA_PLATFORM=offscreen)
  target_compile_definitions(vcl_meter_gif_test PRIVATE
    QUARVEL_METER_GIF="${PROJECT_SOURCE_DIR}/assets/meter.gif")
endif()

if(QUARVEL_BUILD_TESTS)
  quarvel_gtest(vcl_gif_animator_test OWN_MAIN
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/gif_animator_test.cpp
    LIBS quarvel_widget_test_main quarvel_vcl_draw_testing
    ENV QT_QPA_PLATFORM=offscreen
    TIMEOUT 120)
  target_compile_definitions(vcl_gif_animator_test PRIVATE
    QUARVEL_METER_GIF="${PROJECT_SOURCE_DIR}/assets/meter.gif")
  set_source_files_properties(${PROJECT_SOURCE_DIR}/assets/meter.gif
    PROPERTIES QT_RESOURCE_ALIAS meter.gif)
  qt_add_resources(vcl_gif_animator_test test_pictures
    PREFIX /pictures
    FILES ${PROJECT_SOURCE_DIR}/assets/meter.gif)
endif()
