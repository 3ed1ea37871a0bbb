# The core manager: the fake core that stands in for Xray-core and sing-box, the manager,
# lookup and statistics tests, the orphan test, and the start benchmark.
add_executable(fake_core manager/fake_core.cpp)
target_link_libraries(fake_core PRIVATE nlohmann_json::nlohmann_json)

add_executable(orphan_probe manager/orphan_probe.cpp)
target_link_libraries(orphan_probe PRIVATE vorna::core)
target_compile_definitions(orphan_probe PRIVATE VORNA_CORE_SUPERVISOR="$<TARGET_FILE:vorna-core-supervisor>")

set(VORNA_MANAGER_TEST_DEFINES VORNA_FAKE_CORE="$<TARGET_FILE:fake_core>" VORNA_ORPHAN_PROBE="$<TARGET_FILE:orphan_probe>"
    VORNA_CORE_SUPERVISOR="$<TARGET_FILE:vorna-core-supervisor>")

vorna_test(core_manager_tests MODULE core KIND proc TIMEOUT 90
  SOURCES manager/manager_test.cpp manager/orphan_test.cpp manager/planted_record_test.cpp
  DEPS vorna::core)
vorna_test(core_manager_unit_tests MODULE core KIND unit TIMEOUT 60
  SOURCES manager/core_lookup_test.cpp manager/log_buffer_test.cpp manager/own_traffic_lines_test.cpp
          manager/xray_stats_reply_test.cpp manager/exit_text_test.cpp manager/run_record_test.cpp
  DEPS vorna::core)
vorna_test(core_stats_tests MODULE core KIND proc TIMEOUT 60
  SOURCES manager/traffic_stats_test.cpp
  DEPS vorna::core)
foreach(test core_manager_tests core_manager_unit_tests core_stats_tests)
  target_compile_definitions(${test} PRIVATE ${VORNA_MANAGER_TEST_DEFINES})
  add_dependencies(${test} fake_core orphan_probe vorna-core-supervisor)
endforeach()

vorna_benchmark(core_start_bench MODULE core
  SOURCES manager/core_start_bench.cpp
  DEPS vorna::core)
if(TARGET core_start_bench)
  target_compile_definitions(core_start_bench PRIVATE ${VORNA_MANAGER_TEST_DEFINES})
  add_dependencies(core_start_bench fake_core vorna-core-supervisor)
endif()

vorna_benchmark(core_stats_bench MODULE core
  SOURCES manager/stats_bench.cpp
  DEPS vorna::core)
