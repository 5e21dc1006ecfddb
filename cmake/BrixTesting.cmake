# brix_add_gtest(<exe> SOURCES <files...> [LIBS <targets...>])
# A GoogleTest program registered with CTest. Tests never touch the real home directory: HOME points into
# the build tree; BRIXDIR points at the installation directory laid out in the build tree. Each setting is a
# property of its own: test discovery splits a property value at every semicolon, so "HOME=...;BRIXDIR=..."
# in one ENVIRONMENT value would lose BRIXDIR.
function(brix_add_gtest exe)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${exe} ${T_SOURCES})
  target_link_libraries(${exe} PRIVATE ${T_LIBS} brixcore GTest::gtest GTest::gtest_main)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # A test program's own code is compiled with light optimisation: the engine it tests (brixcore, the tool
  # libraries) keeps the build's, and the suite compiles about a quarter faster than at -O3.
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${exe} PRIVATE -O1)
  endif()
  target_compile_definitions(${exe} PRIVATE
    BRIX_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    BRIX_TEST_BINARY_DIR="${PROJECT_BINARY_DIR}"
    BRIX_TEST_BRIXDIR="${BRIX_INSTALL_DIR}"
    BRIX_TEST_PROGRAM="$<TARGET_FILE:brix>")
  add_dependencies(${exe} brix)
  if(TARGET brix_data)
    add_dependencies(${exe} brix_data)
  endif()
  gtest_discover_tests(${exe}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "HOME=${BRIX_TEST_HOME}" ENVIRONMENT_MODIFICATION "BRIXDIR=set:${BRIX_INSTALL_DIR}")
endfunction()
