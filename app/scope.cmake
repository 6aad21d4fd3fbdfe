# quarvel_scope: DrawScope, the scope box's waveform and the level meter's frame.
add_library(quarvel_scope STATIC ${CMAKE_CURRENT_LIST_DIR}/draw_scope.cpp)
target_include_directories(quarvel_scope PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quarvel_scope PUBLIC quarvel_vcl_draw)

if(QUARVEL_BUILD_TESTS)
  quarvel_gtest(app_draw_scope_test OWN_MAIN
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/draw_scope_test.cpp
    LIBS quarvel_widget_test_main quarvel_scope quarvel_vcl_draw_testing quarvel_app quarvel_scripted
    ENV QT_QPA_PLATFORM=offscreen
    TIMEOUT 120)
  target_compile_definitions(app_draw_scope_test PRIVATE
    QUARVEL_METER_GIF="${PROJECT_SOURCE_DIR}/assets/meter.gif")
endif()
