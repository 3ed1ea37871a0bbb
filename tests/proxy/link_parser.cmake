# Share-link parsers: text helpers, the URL parser against Node's fixture, the dispatcher and
# one golden table per scheme; a libFuzzer target seeded from those tables.
set(link_test_dir ${CMAKE_CURRENT_SOURCE_DIR}/link_parser)

vorna_test(proxy_text_test MODULE proxy KIND unit
  SOURCES ${link_test_dir}/text_test.cpp
  DEPS vorna::proxy)
vorna_test(proxy_url_test MODULE proxy KIND golden
  SOURCES ${link_test_dir}/url_fixture_test.cpp
  DEPS vorna::proxy)
vorna_test(proxy_link_dispatch_test MODULE proxy KIND unit
  SOURCES ${link_test_dir}/dispatcher_test.cpp
  DEPS vorna::proxy)
vorna_test(proxy_link_golden_test MODULE proxy KIND golden
  SOURCES ${link_test_dir}/golden_tables_test.cpp
  DEPS vorna::proxy)

# One seed file per link of the tables (and per input of the URL fixture).
set(link_seeds ${CMAKE_CURRENT_BINARY_DIR}/share_link_seeds)
file(REMOVE_RECURSE ${link_seeds})
file(MAKE_DIRECTORY ${link_seeds})
file(GLOB link_tables ${PROJECT_SOURCE_DIR}/tests/fixtures/proxy/links/*.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${link_tables})
foreach(table IN LISTS link_tables)
  get_filename_component(table_name ${table} NAME_WE)
  file(READ ${table} table_text)
  string(JSON count LENGTH "${table_text}" cases)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON seed ERROR_VARIABLE no_link GET "${table_text}" cases ${i} link)
    if(no_link)
      string(JSON seed GET "${table_text}" cases ${i} input)
    endif()
    file(WRITE ${link_seeds}/${table_name}_${i} "${seed}")
  endforeach()
endforeach()

vorna_fuzzer(proxy_share_link_fuzz MODULE proxy
  SOURCES ${link_test_dir}/share_link_fuzz.cpp
  DEPS vorna::proxy SEEDS ${link_seeds})

vorna_benchmark(proxy_share_link_bench MODULE proxy
  SOURCES ${link_test_dir}/share_link_bench.cpp
  DEPS vorna::proxy)
