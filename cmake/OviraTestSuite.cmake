# ovira_test_suite(<target> SOURCES <files...> [LIBRARIES <libs...>]
#                  [DEPENDS <targets...>] [DEFINITIONS <defs...>]
#                  [INCLUDES <dirs...>] [PREFIX <prefix>] [TIMEOUT <seconds>])
#
# One GoogleTest executable of a part of the project: its sources, linked
# with the libraries it tests and the test support every suite shares
# (tests/support/), built after the programs it runs (DEPENDS), and its
# tests listed to ctest one by one (names prefixed with PREFIX when given,
# each killed after TIMEOUT seconds, 600 by default). Nothing is declared
# when the tests are off or GoogleTest was not found.
function(ovira_test_suite target)
  cmake_parse_arguments(SUITE "" "PREFIX;TIMEOUT" "SOURCES;LIBRARIES;DEPENDS;DEFINITIONS;INCLUDES" ${ARGN})
  if(NOT OVIRA_TESTS OR NOT TARGET GTest::gtest)
    return()
  endif()
  if(NOT SUITE_TIMEOUT)
    set(SUITE_TIMEOUT 600)
  endif()
  add_executable(${target} ${SUITE_SOURCES})
  target_link_libraries(${target} PRIVATE ${SUITE_LIBRARIES} ovira_test_support GTest::gtest GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${SUITE_INCLUDES})
  target_compile_definitions(${target} PRIVATE
    OVIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    OVIRA_REFERENCE_DIR="${PROJECT_SOURCE_DIR}/tests/reference"
    ${SUITE_DEFINITIONS})
  if(SUITE_DEPENDS)
    add_dependencies(${target} ${SUITE_DEPENDS})
  endif()
  if(SUITE_PREFIX)
    gtest_discover_tests(${target} TEST_PREFIX "${SUITE_PREFIX}" DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT ${SUITE_TIMEOUT})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${SUITE_TIMEOUT})
  endif()
endfunction()
