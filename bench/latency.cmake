# The latency measurement on the probe rig: bench/measure-latency runs
# quarvel-click-lag; tools/measure/compare-latency also needs quarvel-loopback.
# `cmake --build DIR --target latency_tools` builds both.
if(TARGET quarvel-click-lag AND TARGET quarvel-loopback)
  add_custom_target(latency_tools DEPENDS quarvel-click-lag quarvel-loopback)
endif()
