# Helpers shared by every module and test folder.
#
# vorna_module(<name> DEPS <targets...>)
#   A static library vorna_<name> from every .cpp under src/<name>/ (recursively).
#   Modules include each other as "<module>/<file>.hpp" from src/.
# vorna_test(<name> MODULE <label> KIND <unit|golden|proc|e2e|fuzz|bench> SOURCES ... DEPS ...)
#   A GoogleTest executable registered with CTest under both labels.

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
  cmake_parse_arguments(T "" "MODULE;KIND;TIMEOUT" "SOURCES;DEPS;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    VORNA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VORNA_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_MODULE};${T_KIND}" TIMEOUT ${T_TIMEOUT})
endfunction()

# vorna_fuzzer(<name> MODULE <label> SOURCES ... DEPS ... SEEDS <dir>)
#   Built only with VORNA_FUZZ; a short smoke run over the seeds is registered with CTest.
function(vorna_fuzzer name)
  cmake_parse_arguments(F "" "MODULE;SEEDS" "SOURCES;DEPS" ${ARGN})
  if(NOT VORNA_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # The first folder is libFuzzer's writable corpus; the seeds stay untouched.
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name}
    COMMAND ${name} -runs=20000 -max_total_time=20 -max_len=65536 ${corpus} ${F_SEEDS})
  set_tests_properties(${name} PROPERTIES LABELS "${F_MODULE};fuzz" TIMEOUT 120)
endfunction()
