# Helpers shared by every module and test folder.
#
# vorna_module(<name> DEPS <targets...>)
#   A static library vorna_<name> from every .cpp under src/<name>/ (recursively).
#   Modules include each other as "<module>/<file>.hpp" from src/.
# vorna_test(<name> MODULE <label> KIND <unit|golden|proc|e2e|fuzz> SOURCES ... DEPS ...
#            [LAUNCHER <command...>])
#   A GoogleTest executable registered with CTest under both labels; with LAUNCHER, CTest runs
#   it through that command (such as the loopback guard).
# vorna_tests_not_registered(<text>)
#   Tests that cannot be registered because a tool is missing: a warning, but on CI (CI=true
#   in the environment) the configure fails, so that no test set vanishes from a green run.

function(vorna_module name)
  cmake_parse_arguments(M "" "" "DEPS;SYSTEM_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(vorna_${name} STATIC ${sources})
    target_include_directories(vorna_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(vorna_${name} PUBLIC ${M_DEPS} ${M_SYSTEM_DEPS})
  else()
    add_library(vorna_${name} INTERFACE)
    target_include_directories(vorna_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(vorna_${name} INTERFACE ${M_DEPS} ${M_SYSTEM_DEPS})
  endif()
  add_library(vorna::${name} ALIAS vorna_${name})
endfunction()

function(vorna_test name)
  cmake_parse_arguments(T "" "MODULE;KIND;TIMEOUT" "SOURCES;DEPS;ARGS;LAUNCHER" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE
    VORNA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VORNA_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  if(T_LAUNCHER)
    add_test(NAME ${name} COMMAND ${T_LAUNCHER} $<TARGET_FILE:${name}> ${T_ARGS})
  else()
    add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_MODULE};${T_KIND}" TIMEOUT ${T_TIMEOUT})
endfunction()

# vorna_fuzzer(<name> MODULE <label> SOURCES ... DEPS ... SEEDS <dirs...>)
#   In the clang tree (VORNA_FUZZ) this builds the libFuzzer executable. In the normal tree it
#   registers a short smoke run of the executable the clang sub-build made, over the seeds.
function(vorna_fuzzer name)
  cmake_parse_arguments(F "" "MODULE" "SOURCES;DEPS;SEEDS" ${ARGN})
  if(VORNA_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_DEPS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(vorna_fuzzers ${name})
    return()
  endif()
  if(NOT VORNA_FUZZ_BINARY_DIR)
    return()
  endif()
  file(RELATIVE_PATH rel ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  set(exe ${VORNA_FUZZ_BINARY_DIR}/${rel}/${name})
  # The first folder is libFuzzer's writable corpus; the seed folders stay untouched. A fixed
  # seed makes the smoke run repeat the same inputs everywhere; deep runs are done by hand.
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name}
    COMMAND ${exe} -seed=1 -runs=30000 -max_total_time=25 -max_len=65536 -timeout=10
            -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}- ${corpus} ${F_SEEDS}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS "${F_MODULE};fuzz" TIMEOUT 180
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endfunction()

# vorna_benchmark(<name> MODULE <label> SOURCES ... DEPS ... [LAUNCHER <command...>])
#   A Google Benchmark executable, registered twice with CTest: a one-pass smoke run (label
#   bench, VORNA_BENCH_SMOKE=1 lets a benchmark shrink its data), so the benchmark keeps
#   compiling and running, and the real run (test <name>_figures, label figures) that
#   scripts/bench runs alone for the figures. Neither is in scripts/test's default run.
#   With LAUNCHER, CTest runs it through that command, as vorna_test does.
function(vorna_benchmark name)
  cmake_parse_arguments(B "" "MODULE" "SOURCES;DEPS;LAUNCHER" ${ARGN})
  if(NOT VORNA_BENCHMARKS)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_DEPS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE VORNA_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  add_test(NAME ${name} COMMAND ${B_LAUNCHER} $<TARGET_FILE:${name}> --benchmark_min_time=0.000001)
  set_tests_properties(${name} PROPERTIES LABELS "${B_MODULE};bench" TIMEOUT 300
    ENVIRONMENT "VORNA_BENCH_SMOKE=1")
  vorna_bench_figures(${name} COMMAND ${B_LAUNCHER} $<TARGET_FILE:${name}>)
endfunction()

# vorna_bench_figures(<bench> COMMAND <command...> [ENVIRONMENT <settings...>])
#   The real run of a bench whose smoke run is the test <bench>: the test <bench>_figures,
#   label figures, alone on the machine (RUN_SERIAL), so that its figures are its own. Only
#   scripts/bench runs it; its timeout is generous, for it counts in no run's time budget.
function(vorna_bench_figures bench)
  cmake_parse_arguments(F "" "" "COMMAND;ENVIRONMENT" ${ARGN})
  add_test(NAME ${bench}_figures COMMAND ${F_COMMAND})
  get_test_property(${bench} LABELS labels)
  list(REMOVE_ITEM labels bench)
  list(APPEND labels figures)
  set_tests_properties(${bench}_figures PROPERTIES LABELS "${labels}" RUN_SERIAL ON TIMEOUT 3600)
  if(F_ENVIRONMENT)
    set_tests_properties(${bench}_figures PROPERTIES ENVIRONMENT "${F_ENVIRONMENT}")
  endif()
endfunction()

function(vorna_tests_not_registered text)
  if("$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "${text}")
  else()
    message(WARNING "${text}")
  endif()
endfunction()
