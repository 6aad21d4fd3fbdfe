# quarvel_vcl_draw: the drawing box with its canvas, and the control that
# shows one frame of a multi-frame GIF picture.
add_library(quarvel_vcl_draw STATIC
  ${CMAKE_CURRENT_LIST_DIR}/canvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paint_box.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gif_animator.cpp)
target_include_directories(quarvel_vcl_draw PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quarvel_vcl_draw PUBLIC Qt6::Widgets)
