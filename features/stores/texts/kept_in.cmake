# The line that names stores with their colour dots, in plain C++.
ombrel_library(stores_sentence SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_name_sentence.cpp DEPS core_base)
target_link_libraries(ombrel_app PUBLIC stores_sentence)

ombrel_test(stores_sentence_tests LABEL stores
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/store_name_sentence_test.cpp
  DEPS stores_sentence)
