# The Node that builds and tests the web interface: scripts/node-dir's choice (the project's
# own .tools/node, which scripts/install-deps puts there when the system's is older than the
# interface needs). Every step that runs node or npm runs with its folder first on PATH
# (VORNA_NODE_ENV, a NAME=value entry for `cmake -E env` and test ENVIRONMENT lists).
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/node-dir
  OUTPUT_VARIABLE VORNA_NODE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE vorna_node_found)
if(vorna_node_found EQUAL 0)
  set(VORNA_NODE_ENV "PATH=${VORNA_NODE_DIR}:$ENV{PATH}")
elseif(NOT VORNA_FUZZ)
  message(FATAL_ERROR "The web interface needs Node 20.19 or newer: run scripts/install-deps")
endif()
