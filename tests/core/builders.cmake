# The configuration builders: Xray-core and sing-box documents and the custom merge.
set(builders_dir ${CMAKE_CURRENT_SOURCE_DIR}/builders)

vorna_test(core_builders_unit_tests MODULE core KIND unit
  SOURCES ${builders_dir}/xray_outbound_test.cpp ${builders_dir}/xray_config_test.cpp
          ${builders_dir}/singbox_transport_test.cpp ${builders_dir}/singbox_outbound_test.cpp
          ${builders_dir}/singbox_config_test.cpp ${builders_dir}/custom_config_test.cpp
  DEPS vorna::core)

vorna_test(core_builders_golden_tests MODULE core KIND golden
  SOURCES ${builders_dir}/golden_test.cpp
  DEPS vorna::core)

# Debian's v2ray 4.34 (scripts/deps/builders.txt) loads the Xray-core documents.
find_program(VORNA_V2RAY_EXECUTABLE v2ray)
if(NOT VORNA_V2RAY_EXECUTABLE)
  set(VORNA_V2RAY_EXECUTABLE v2ray-not-found)
endif()
vorna_test(core_builders_v2ray_tests MODULE core KIND proc
  SOURCES ${builders_dir}/v2ray_acceptance_test.cpp
  DEPS vorna::core)
target_compile_definitions(core_builders_v2ray_tests PRIVATE VORNA_V2RAY="${VORNA_V2RAY_EXECUTABLE}")

vorna_benchmark(core_builders_bench MODULE core
  SOURCES ${builders_dir}/builders_bench.cpp
  DEPS vorna::core)

vorna_fuzzer(core_custom_config_fuzzer MODULE core
  SOURCES ${builders_dir}/custom_config_fuzzer.cpp
  DEPS vorna::core
  SEEDS ${PROJECT_SOURCE_DIR}/tests/fixtures/core/custom_seeds)

# What the merge keeps of a document from outside: nothing the program keeps for itself.
vorna_fuzzer(core_custom_sanitise_fuzzer MODULE core
  SOURCES ${builders_dir}/custom_sanitise_fuzzer.cpp
  DEPS vorna::core
  SEEDS ${PROJECT_SOURCE_DIR}/tests/fixtures/core/sanitise_seeds ${PROJECT_SOURCE_DIR}/tests/fixtures/core/custom_seeds)

# The documents against the option schemas written from the cores' documentation
# (tests/fixtures/core/schema/).
vorna_test(core_builders_schema_tests MODULE core KIND golden
  SOURCES ${builders_dir}/schema_walk.cpp ${builders_dir}/singbox_schema_test.cpp ${builders_dir}/xray_schema_test.cpp
  DEPS vorna::core)
