# Subscription content, body charsets, naming and the download against local HTTP(S) servers.
set(SUBSCRIPTION_TEST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/subscription)

vorna_test(proxy_subscription_charset_test MODULE proxy KIND unit
  SOURCES ${SUBSCRIPTION_TEST_DIR}/charset_test.cpp
  DEPS vorna::proxy)

vorna_test(proxy_subscription_download_test MODULE proxy KIND proc TIMEOUT 180
  SOURCES ${SUBSCRIPTION_TEST_DIR}/download_test.cpp ${SUBSCRIPTION_TEST_DIR}/test_http_server.cpp
  DEPS vorna::proxy vorna::runtime)

# One process for one set of desktop settings: GIO picks its proxy resolver once.
vorna_test(proxy_subscription_desktop_proxy_test MODULE proxy KIND proc
  SOURCES ${SUBSCRIPTION_TEST_DIR}/desktop_proxy_test.cpp ${SUBSCRIPTION_TEST_DIR}/test_http_server.cpp
  DEPS vorna::proxy vorna::runtime)
# KDE Plasma's settings through kwriteconfig5, desktops set by hand, and a desktop that keeps
# GNOME's settings under another name: a process of their own, for GIO's choice.
vorna_test(proxy_subscription_other_desktops_test MODULE proxy KIND proc TIMEOUT 30
  SOURCES ${SUBSCRIPTION_TEST_DIR}/other_desktops_proxy_test.cpp ${SUBSCRIPTION_TEST_DIR}/test_http_server.cpp
  DEPS vorna::proxy vorna::runtime)

vorna_test(proxy_subscription_content_test MODULE proxy KIND golden
  SOURCES ${SUBSCRIPTION_TEST_DIR}/content_test.cpp ${SUBSCRIPTION_TEST_DIR}/naming_test.cpp
  DEPS vorna::proxy)

vorna_benchmark(proxy_subscription_bench MODULE proxy
  SOURCES ${SUBSCRIPTION_TEST_DIR}/subscription_bench.cpp
  DEPS vorna::proxy)

# Fuzzers: bodies seeded from the content fixtures; replies seeded with one body per encoding
# of the WHATWG fixture, each under its name as the charset label.
vorna_fuzzer(proxy_subscription_content_fuzz MODULE proxy
  SOURCES ${SUBSCRIPTION_TEST_DIR}/content_fuzz.cpp
  DEPS vorna::proxy SEEDS ${PROJECT_SOURCE_DIR}/tests/fixtures/proxy/subscription/content)

set(reply_seeds ${CMAKE_CURRENT_BINARY_DIR}/subscription_reply_seeds)
file(REMOVE_RECURSE ${reply_seeds})
file(MAKE_DIRECTORY ${reply_seeds})
set(encoding_fixture ${PROJECT_SOURCE_DIR}/tests/fixtures/proxy/subscription/whatwg_encoding.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${encoding_fixture})
file(READ ${encoding_fixture} encoding_text)
string(JSON label_count LENGTH "${encoding_text}" labels)
math(EXPR last_label "${label_count} - 1")
set(seen_names "")
foreach(i RANGE ${last_label})
  string(JSON name GET "${encoding_text}" labels ${i} 1)
  if(name STREQUAL "" OR name STREQUAL "null" OR name MATCHES "NOTFOUND" OR name IN_LIST seen_names)
    continue()
  endif()
  list(APPEND seen_names ${name})
  file(WRITE ${reply_seeds}/${name}
    "text/plain; charset=${name}\nbase64:0JzQvtC5INGB0L/QuNGB0L7QuiDwn5qA\nattachment; filename=\"list.txt\"\n"
    "vless://5f1c8f3e-3a4b-4c2d-9e8f-0a1b2c3d4e5f@h.example:443#Привет 日本\n")
endforeach()

vorna_fuzzer(proxy_subscription_reply_fuzz MODULE proxy
  SOURCES ${SUBSCRIPTION_TEST_DIR}/reply_fuzz.cpp
  DEPS vorna::proxy SEEDS ${reply_seeds})
