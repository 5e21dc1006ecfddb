# CMake package of the brix plugin kit. It defines the object library BrixXfuncInterface (compiled in the
# plugin's own build, so any compiler the plugin uses will do) and brix_add_plugin(name sources...), which
# builds a plugin library linking it.
get_filename_component(_brix_kit "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET BrixXfuncInterface)
  add_library(BrixXfuncInterface OBJECT "${_brix_kit}/src/brix_xfunc_interface.cpp")
  target_include_directories(BrixXfuncInterface PUBLIC "${_brix_kit}/include")
  target_compile_features(BrixXfuncInterface PUBLIC cxx_std_17)
  set_target_properties(BrixXfuncInterface PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_options(BrixXfuncInterface INTERFACE -Wl,-Bsymbolic)
endif()

function(brix_add_plugin name)
  add_library(${name} SHARED ${ARGN})
  target_link_libraries(${name} PRIVATE BrixXfuncInterface)
endfunction()
