# The core manager: the asynchronous runtime for tasks and child processes, the platform
# layer for the executable lookup, and libcurl for the sing-box control interface.
list(APPEND VORNA_CORE_DEPS vorna::runtime vorna::platform)
list(APPEND VORNA_CORE_SYSTEM_DEPS PkgConfig::VORNA_CURL)
