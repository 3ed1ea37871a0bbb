# The state file, export and import, device information: tests, benchmark and fuzzers.
set(state_dir ${CMAKE_CURRENT_SOURCE_DIR}/state)

add_library(vorna_model_state_samples STATIC ${state_dir}/sample_state.cpp)
target_link_libraries(vorna_model_state_samples PUBLIC vorna::model)

# Reads several 24 MB texts: slow on a loaded machine, and slower under the sanitizers.
vorna_test(model_state_file_test MODULE model KIND unit TIMEOUT 600
  SOURCES ${state_dir}/state_file_test.cpp ${state_dir}/export_import_test.cpp ${state_dir}/whole_file_test.cpp
          ${state_dir}/spent_text_test.cpp
  DEPS vorna_model_state_samples)
vorna_test(model_state_saver_test MODULE model KIND unit
  SOURCES ${state_dir}/state_saver_test.cpp ${state_dir}/private_file_test.cpp
  DEPS vorna_model_state_samples)
vorna_test(model_device_info_test MODULE model KIND unit
  SOURCES ${state_dir}/device_info_test.cpp ${state_dir}/device_info_registry_test.cpp
  DEPS vorna::model)
vorna_test(model_summaries_test MODULE model KIND unit
  SOURCES ${state_dir}/summaries_test.cpp
  DEPS vorna_model_state_samples)
vorna_test(model_state_golden_test MODULE model KIND golden
  SOURCES ${state_dir}/state_golden_test.cpp ${state_dir}/state_text_golden_test.cpp ${state_dir}/pieces_text_test.cpp
  DEPS vorna_model_state_samples)

vorna_benchmark(model_state_bench MODULE model
  SOURCES ${state_dir}/state_bench.cpp
  DEPS vorna_model_state_samples simdjson::simdjson)
vorna_benchmark(model_state_save_bench MODULE model
  SOURCES ${state_dir}/state_save_bench.cpp
  DEPS vorna_model_state_samples)

set(state_seeds ${PROJECT_SOURCE_DIR}/tests/fixtures/model)
vorna_fuzzer(model_state_reader_fuzz MODULE model
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/state_reader_fuzz.cpp
  DEPS vorna::model SEEDS ${state_seeds})
vorna_fuzzer(model_reader_paths_fuzz MODULE model
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/reader_paths_fuzz.cpp
  DEPS vorna::model SEEDS ${state_seeds})
vorna_fuzzer(model_value_reader_fuzz MODULE model
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/value_reader_fuzz.cpp
  DEPS vorna::model SEEDS ${state_seeds})

# The answers of the state reader to a corpus of texts, taken once and kept as a fixture: every
# later reader must give the same records and the same messages.
pkg_check_modules(VORNA_ZLIB REQUIRED IMPORTED_TARGET zlib)
set(reader_fixture_dir ${CMAKE_CURRENT_SOURCE_DIR}/reader_fixture)
add_library(vorna_reader_answers STATIC ${reader_fixture_dir}/answers.cpp)
target_link_libraries(vorna_reader_answers PUBLIC vorna::model PkgConfig::VORNA_ZLIB)
target_include_directories(vorna_reader_answers PUBLIC ${reader_fixture_dir})
add_executable(capture_reader_answers ${reader_fixture_dir}/capture_answers.cpp)
target_link_libraries(capture_reader_answers PRIVATE vorna_reader_answers)
vorna_test(model_reader_fixture_test MODULE model KIND unit TIMEOUT 30
  SOURCES ${reader_fixture_dir}/reader_fixture_test.cpp
  DEPS vorna_reader_answers)
# The build's check of simdjson's interface refuses a source that reaches into its internals.
add_test(NAME simdjson_public_check_refuses_internals
  COMMAND ${CMAKE_COMMAND} -DFILES=${PROJECT_SOURCE_DIR}/tests/fixtures/json_reader/internal_use.cpp.in
          -P ${PROJECT_SOURCE_DIR}/cmake/check_simdjson_public.cmake)
set_tests_properties(simdjson_public_check_refuses_internals PROPERTIES LABELS "model;unit" TIMEOUT 30
  PASS_REGULAR_EXPRESSION "used past its public interface.*internal_use.cpp.in: using scanner = simdjson::internal")
