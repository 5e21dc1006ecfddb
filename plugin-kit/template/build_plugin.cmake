# One command that configures and builds the plugin of this folder:
#   cmake -DBRIXDIR=/path/to/brix/installation -P build_plugin.cmake
# BRIXDIR defaults to the environment variable of that name; the build folder is ./build.
if(NOT BRIXDIR)
  set(BRIXDIR "$ENV{BRIXDIR}")
endif()
if(NOT BRIXDIR)
  message(FATAL_ERROR "BRIXDIR is not set: pass -DBRIXDIR=/path/to/brix/installation")
endif()
set(src "${CMAKE_CURRENT_LIST_DIR}")
set(bin "${CMAKE_CURRENT_LIST_DIR}/build")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${src}" -B "${bin}" "-DBRIXDIR=${BRIXDIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the plugin failed")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${bin}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the plugin failed")
endif()
