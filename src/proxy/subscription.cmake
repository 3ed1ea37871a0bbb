# Subscriptions: body reading, download (libcurl), body charsets (glibc iconv), host names (libidn2).
pkg_check_modules(VORNA_CURL REQUIRED IMPORTED_TARGET libcurl>=7.85)
pkg_check_modules(VORNA_IDN2 REQUIRED IMPORTED_TARGET libidn2)
list(APPEND VORNA_PROXY_SYSTEM_DEPS PkgConfig::VORNA_CURL PkgConfig::VORNA_IDN2)
# The download runs on the runtime's blocking pool.
list(APPEND VORNA_PROXY_DEPS vorna::runtime vorna::platform)
