# The configuration builders (Xray-core, sing-box, the custom merge) need only the model,
# whose records they read, and nlohmann_json, which the module links already.
list(APPEND VORNA_CORE_DEPS vorna::model)
