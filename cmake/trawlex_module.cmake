# One static library per module; headers are included as "module/file.hpp" from src/.
function(trawlex_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(trawlex_${name} STATIC ${M_SOURCES})
  target_include_directories(trawlex_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(trawlex_${name} PUBLIC ${M_DEPS})
endfunction()

# A GoogleTest executable; every test case runs in its own process, so process-wide
# cells (such as the format registry) start empty in each.
function(trawlex_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE TRAWLEX_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# A module library made of the files matching PATTERNS in the current directory; nothing when
# none exists yet.
function(trawlex_glob_module name)
  cmake_parse_arguments(M "" "" "PATTERNS;DEPS" ${ARGN})
  set(found)
  foreach(pattern IN LISTS M_PATTERNS)
    file(GLOB matched CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    list(APPEND found ${matched})
  endforeach()
  if(found)
    trawlex_module(${name} SOURCES ${found} DEPS ${M_DEPS})
  endif()
endfunction()

# A test executable of the files matching PATTERNS, when its library and files exist.
function(trawlex_glob_test name)
  cmake_parse_arguments(T "" "" "PATTERNS;DEPS;NEEDS" ${ARGN})
  foreach(target IN LISTS T_NEEDS)
    if(NOT TARGET ${target})
      return()
    endif()
  endforeach()
  set(found)
  foreach(pattern IN LISTS T_PATTERNS)
    file(GLOB matched CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    list(APPEND found ${matched})
  endforeach()
  if(found)
    trawlex_test(${name} SOURCES ${found} DEPS ${T_NEEDS} ${T_DEPS})
  endif()
endfunction()
