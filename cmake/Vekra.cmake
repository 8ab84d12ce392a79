# vekra_module(NAME [DEPS lib...] [TEST_DEPS lib...] [SERIAL filter])
#
# One engine module per folder: every *.cpp except *_test.cpp builds the static
# library NAME; every *_test.cpp builds one test program NAME_test, which ctest
# runs case by case. DEPS names the libraries the module calls, each of its
# own layer or lower (scripts/check_layers.py checks the includes). SERIAL
# is a gtest filter of the cases that measure pacing or time limits against
# the wall clock: ctest runs each of them alone, so that a machine busy with
# the other tests cannot stretch what they measure.
function(vekra_module NAME)
  cmake_parse_arguments(M "" "SERIAL" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(_srcs ${_all})
  if(_tests)
    list(REMOVE_ITEM _srcs ${_tests})
  endif()
  if(_srcs)
    add_library(${NAME} STATIC ${_srcs})
    target_include_directories(${NAME} PUBLIC ${VEKRA_ENGINE_INCLUDES})
    target_link_libraries(${NAME} PUBLIC ${M_DEPS} PRIVATE vekra_warnings)
    target_precompile_headers(${NAME} REUSE_FROM vekra_pch)
    set(_lib ${NAME})
  else()
    add_library(${NAME} INTERFACE)
    target_include_directories(${NAME} INTERFACE ${VEKRA_ENGINE_INCLUDES})
    target_link_libraries(${NAME} INTERFACE ${M_DEPS})
    set(_lib ${NAME})
  endif()
  if(_tests)
    add_executable(${NAME}_test ${_tests})
    set_target_properties(${NAME}_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${NAME}_test PRIVATE ${_lib} ${M_TEST_DEPS} vekra_testmain vekra_warnings)
    target_precompile_headers(${NAME}_test REUSE_FROM vekra_pch)
    if(M_SERIAL)
      gtest_discover_tests(${NAME}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        TEST_FILTER "-${M_SERIAL}"
        PROPERTIES LABELS ${NAME})
      gtest_discover_tests(${NAME}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        TEST_FILTER "${M_SERIAL}"
        PROPERTIES LABELS ${NAME} RUN_SERIAL TRUE)
    else()
      gtest_discover_tests(${NAME}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        PROPERTIES LABELS ${NAME})
    endif()
  endif()
endfunction()
