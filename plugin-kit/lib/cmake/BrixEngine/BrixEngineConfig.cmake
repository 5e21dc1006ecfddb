# CMake package of the brix engine library, for host programs that drive the engine in-process through
# its C embedding interface. It defines the imported target BrixEngine: the shared library lib/libBrix.so
# of the kit, with the kit's include folder (brix_embedding.h). A host links it and nothing else:
#   find_package(BrixEngine 0.1 REQUIRED PATHS "${BRIXDIR}/plugin-kit" NO_DEFAULT_PATH)
#   target_link_libraries(myhost PRIVATE BrixEngine)
# At run time the host passes brixInit the installation directory (or NULL: the one BRIXDIR names), whose
# libBrix.data and event libraries the engine reads as the program brix does.
get_filename_component(_brix_kit "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET BrixEngine)
  if(NOT EXISTS "${_brix_kit}/lib/libBrix.so")
    set(BrixEngine_FOUND FALSE)
    set(BrixEngine_NOT_FOUND_MESSAGE "the engine library ${_brix_kit}/lib/libBrix.so is missing: build brix "
                                     "(its installation lays the library out) or point BRIXDIR at a full one")
    return()
  endif()
  add_library(BrixEngine SHARED IMPORTED)
  set_target_properties(BrixEngine PROPERTIES
    IMPORTED_LOCATION "${_brix_kit}/lib/libBrix.so"
    IMPORTED_SONAME "libBrix.so"
    INTERFACE_INCLUDE_DIRECTORIES "${_brix_kit}/include")
endif()
