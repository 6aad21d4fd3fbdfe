# scope_bench: time per DrawScope call on the main window's scope box and meter.
if(TARGET quarvel_app)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(scope_bench ${CMAKE_CURRENT_LIST_DIR}/scope_bench.cpp)
  target_link_libraries(scope_bench PRIVATE quarvel_app quarvel_pulse Qt6::Test benchmark::benchmark)
endif()
