# CMake package of the brix plugin kit. It defines the object library BrixXfuncInterface (compiled in the
# plugin's own build, so any compiler the plugin uses will do) and brix_add_plugin(name sources...), which
# builds a plugin library linking it. The interface carries the engine's input toolkit and console colours
# (src/input, src/core): a plugin includes "input/parsed_block.h", "input/string_tools.h" or "core/colors.h".
#   find_package(BrixXfunc 0.1 REQUIRED PATHS "${BRIXDIR}/plugin-kit" NO_DEFAULT_PATH)
#   brix_add_plugin(myplugin myplugin.cpp)
# The version file beside this one (BrixXfuncConfigVersion.cmake) accepts a request of the same minor version.
get_filename_component(_brix_kit "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET BrixXfuncInterface)
  file(GLOB _brix_toolkit "${_brix_kit}/src/input/*.cpp" "${_brix_kit}/src/core/*.cpp")
  # The toolkit is the plugin's own copy: not exported from the plugin.
  set_source_files_properties(${_brix_toolkit} PROPERTIES COMPILE_OPTIONS -fvisibility=hidden)
  add_library(BrixXfuncInterface OBJECT "${_brix_kit}/src/brix_xfunc_interface.cpp" ${_brix_toolkit})
  target_include_directories(BrixXfuncInterface PUBLIC "${_brix_kit}/include" "${_brix_kit}/src")
  target_compile_features(BrixXfuncInterface PUBLIC cxx_std_20)
  set_target_properties(BrixXfuncInterface PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_options(BrixXfuncInterface INTERFACE -Wl,-Bsymbolic)
endif()

function(brix_add_plugin name)
  add_library(${name} SHARED ${ARGN})
  target_link_libraries(${name} PRIVATE BrixXfuncInterface)
endfunction()
