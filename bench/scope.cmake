# scope_bench: time per DrawScope call on the real drawing box and meter.
if(TARGET quarvel_scope)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(scope_bench ${CMAKE_CURRENT_LIST_DIR}/scope_bench.cpp)
  target_link_libraries(scope_bench PRIVATE quarvel_scope Qt6::Test benchmark::benchmark)
  target_compile_definitions(scope_bench PRIVATE QUARVEL_ASSETS="${PROJECT_SOURCE_DIR}/assets")
endif()
