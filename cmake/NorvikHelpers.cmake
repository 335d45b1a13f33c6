# One static library per subsystem folder, one test executable per test folder.
set(NORVIK_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wconversion -Wno-sign-conversion -Wimplicit-fallthrough
    -Wno-missing-field-initializers)

# norvik_library(<name> SOURCES ... [DEPS ...])
#   Defines the static library norvik_<name>; headers are included as "<folder>/<file>.h"
#   relative to src/.
function(norvik_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(norvik_${name} STATIC ${ARG_SOURCES})
  target_include_directories(norvik_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(norvik_${name} PRIVATE ${NORVIK_WARNINGS})
  target_link_libraries(norvik_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# norvik_test(<name> LABEL unit|integration|gui SOURCES ... DEPS ... [TIMEOUT s] [RESOURCE_LOCK ...])
#   Tests that start llama-server take RESOURCE_LOCK llama_server: its threads
#   spin while waiting, so two servers side by side slow each other to a crawl.
function(norvik_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS;ENV;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${NORVIK_WARNINGS} -Wno-conversion)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} norvik_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    # A safety net for a hung test, not a speed limit: CI may run on two busy cores.
    set(ARG_TIMEOUT 900)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(session)
  if(ARG_LABEL STREQUAL "gui")
    # No session bus and no accessibility bridge: on a display without a
    # session bus the toolkit would start one for it, with an accessibility
    # bus beside it, and both would outlive the test. Tests that need a bus
    # start one of their own.
    set(session "NO_AT_BRIDGE=1;DBUS_SESSION_BUS_ADDRESS=disabled:;")
    # A display of its own from scripts/test's pool (see test_display()):
    # two tests on one display would take each other's focus, pointer and
    # windows, and one display for all would run them one at a time.
    set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS displays:1)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "NORVIK_SOURCE_DIR=${CMAKE_SOURCE_DIR};NORVIK_BINARY_DIR=${CMAKE_BINARY_DIR};${session}${ARG_ENV}")
  if(ARG_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  norvik_test_cost(${name})
endfunction()

# norvik_test_variant(<name> OF <test> [ARGS ...] [ENV ...])
#   Runs the executable of <test> once more as the test <name>, with the same
#   labels, time limit, environment and resources, the arguments ARGS and the
#   variables ENV besides.
function(norvik_test_variant name)
  cmake_parse_arguments(ARG "" "OF" "ARGS;ENV" ${ARGN})
  add_test(NAME ${name} COMMAND ${ARG_OF} ${ARG_ARGS})
  foreach(property LABELS TIMEOUT ENVIRONMENT RESOURCE_GROUPS)
    get_test_property(${ARG_OF} ${property} value)
    if(value)
      set_tests_properties(${name} PROPERTIES ${property} "${value}")
    endif()
  endforeach()
  if(ARG_ENV)
    get_test_property(${name} ENVIRONMENT environment)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment};${ARG_ENV}")
  endif()
  norvik_test_cost(${name})
endfunction()

# norvik_test_cost(<name>)
#   A test listed in NORVIK_SLOW_TESTS (tests/CMakeLists.txt) gets its seconds
#   there as its ctest COST, so that it starts among the first.
function(norvik_test_cost name)
  list(FIND NORVIK_SLOW_TESTS ${name} at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET NORVIK_SLOW_TESTS ${at} seconds)
    set_tests_properties(${name} PROPERTIES COST ${seconds})
  endif()
endfunction()

# norvik_keys_helper_beside(<target>)
#   Puts the keyboard helper (norvik-keys) beside the executable, where the
#   program looks for it: one copy a build folder, made again whenever the
#   helper is.
function(norvik_keys_helper_beside target)
  file(RELATIVE_PATH folder ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  string(MAKE_C_IDENTIFIER "norvik_keys_helper_in_${folder}" copy)
  if(NOT TARGET ${copy})
    add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/norvik-keys
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:norvik-keys> ${CMAKE_CURRENT_BINARY_DIR}/norvik-keys
      DEPENDS norvik-keys VERBATIM)
    add_custom_target(${copy} ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/norvik-keys)
  endif()
  add_dependencies(${target} ${copy})
endfunction()
