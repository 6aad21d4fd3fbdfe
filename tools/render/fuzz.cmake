# Bad input for quarvel-render: a corpus made by the test and mutated WAV
# headers, through the program and through its reading code linked in.
quarvel_gtest(render_fuzz_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_fuzz_test.cpp ${CMAKE_CURRENT_LIST_DIR}/run_program.cpp
  LIBS quarvel_render_lib PkgConfig::SNDFILE)
if(TARGET render_fuzz_test)
  target_compile_definitions(render_fuzz_test PRIVATE QUARVEL_RENDER_PROGRAM="$<TARGET_FILE:quarvel-render>")
  add_dependencies(render_fuzz_test quarvel-render)
endif()
