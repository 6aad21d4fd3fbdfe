# chain_bench: time per 2048-byte block of each effect, the full chain, and
# the plain reference formulation of the same.
add_executable(chain_bench ${CMAKE_CURRENT_LIST_DIR}/chain_bench.cpp)
target_link_libraries(chain_bench PRIVATE quarvel_dsp benchmark::benchmark benchmark::benchmark_main)
