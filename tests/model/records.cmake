vorna_test(model_records_test MODULE model KIND unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/records/boxed_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/records/conformance_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/records/layout_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/records/packing_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/records/reader_messages_test.cpp
  DEPS vorna::model)
vorna_test(model_golden_state_test MODULE model KIND golden
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/records/golden_state_test.cpp
  DEPS vorna::model)
