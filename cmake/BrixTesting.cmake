# brix_test_compile_settings(<exe>)
# How a test program's own sources are compiled. Light optimisation: the engine it tests (brixcore, the tool
# libraries) keeps the build's, and the suite compiles about a quarter faster than at -O3. In the
# AddressSanitizer tree none: the test code is checked as written and compiles faster still.
# Batches (BRIX_UNITY_TESTS, on by default): the program's .cpp files are compiled BRIX_UNITY_TESTS_BATCH at
# a time, each batch one generated file that includes them, so GoogleTest's and the engine's headers are
# parsed once per batch instead of once per file. A file's own helpers (anonymous namespace, static) share a
# translation unit with other files of its program: give them names of their own. The batch files include
# the sources by paths relative to themselves, so that ccache with a base directory finds the same batch in
# every checkout. Object files given as generator expressions (engine code) stay out of the batches.
function(brix_test_compile_settings exe)
  if(BRIX_FUZZ OR (BRIX_SANITIZE AND NOT BRIX_SANITIZE STREQUAL "thread"))
    target_compile_options(${exe} PRIVATE -O0)
  elseif(CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${exe} PRIVATE -O1)
  endif()
  if(NOT BRIX_UNITY_TESTS)
    return()
  endif()
  # GCC warns of a class whose base lives in an anonymous namespace when the class is defined outside the
  # main file, as if the included file were a header shared by several units; each test file is included
  # by one batch only.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
  endif()
  get_target_property(sources ${exe} SOURCES)
  set(files)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\.cpp$" AND NOT s MATCHES "^\\$<")
      get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND files ${abs})
    endif()
  endforeach()
  list(SORT files)
  set(batch_dir ${CMAKE_CURRENT_BINARY_DIR}/${exe}_batches)
  set(content "")
  set(in_batch 0)
  set(index 0)
  foreach(f IN LISTS files)
    file(RELATIVE_PATH rel ${batch_dir} ${f})
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
    if(in_batch EQUAL BRIX_UNITY_TESTS_BATCH)
      file(CONFIGURE OUTPUT ${batch_dir}/batch_${index}.cpp CONTENT "${content}")
      target_sources(${exe} PRIVATE ${batch_dir}/batch_${index}.cpp)
      set(content "")
      set(in_batch 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  if(in_batch GREATER 0)
    file(CONFIGURE OUTPUT ${batch_dir}/batch_${index}.cpp CONTENT "${content}")
    target_sources(${exe} PRIVATE ${batch_dir}/batch_${index}.cpp)
  endif()
  set_source_files_properties(${files} PROPERTIES HEADER_FILE_ONLY ON)
endfunction()

# Compiled into every test program: while a program runs, it has a PoCL cache folder of its own.
set(BRIX_POCL_CACHE_SLOT_SOURCE ${PROJECT_SOURCE_DIR}/tests/support/pocl_cache_slot.cpp)

# brix_add_gtest(<exe> SOURCES <files...> [LIBS <targets...>])
# A GoogleTest program registered with CTest. Tests never touch the real home directory: HOME points into
# the build tree; BRIXDIR points at the installation directory laid out in the build tree. Each setting is a
# property of its own: test discovery splits a property value at every semicolon, so "HOME=...;BRIXDIR=..."
# in one ENVIRONMENT value would lose BRIXDIR.
function(brix_add_gtest exe)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${exe} ${T_SOURCES} ${BRIX_POCL_CACHE_SLOT_SOURCE})
  target_link_libraries(${exe} PRIVATE ${T_LIBS} brixcore GTest::gtest GTest::gtest_main)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  brix_test_compile_settings(${exe})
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
