# Subscription content, body charsets, naming and the download against local HTTP(S) servers.
set(SUBSCRIPTION_TEST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/subscription)

vorna_test(proxy_subscription_charset_test MODULE proxy KIND unit
  SOURCES ${SUBSCRIPTION_TEST_DIR}/charset_test.cpp
  DEPS vorna::proxy)

vorna_test(proxy_subscription_download_test MODULE proxy KIND proc TIMEOUT 180
  SOURCES ${SUBSCRIPTION_TEST_DIR}/download_test.cpp ${SUBSCRIPTION_TEST_DIR}/test_http_server.cpp
  DEPS vorna::proxy vorna::runtime)

vorna_test(proxy_subscription_content_test MODULE proxy KIND golden
  SOURCES ${SUBSCRIPTION_TEST_DIR}/content_test.cpp ${SUBSCRIPTION_TEST_DIR}/naming_test.cpp
  DEPS vorna::proxy)
