# Entries of the packed data repository libBrix.data.
#
# A generator under tools/ registers each file it makes with
#   brix_add_data_entry(NAME "data/dEds/dEds_coremat_v03.bin" FILE <path> [DEPENDS <target>...])
# NAME is the entry's name inside the repository. After all tools are added, brix_finalize_data()
# runs the packer (target brix_pack) over every entry and writes ${BRIX_INSTALL_DIR}/libBrix.data.

define_property(GLOBAL PROPERTY BRIX_DATA_ARGS BRIEF_DOCS "name/file pairs" FULL_DOCS "name/file pairs")
define_property(GLOBAL PROPERTY BRIX_DATA_FILES BRIEF_DOCS "files" FULL_DOCS "files")
define_property(GLOBAL PROPERTY BRIX_DATA_DEPENDS BRIEF_DOCS "targets" FULL_DOCS "targets")

function(brix_add_data_entry)
  cmake_parse_arguments(E "" "NAME;FILE" "DEPENDS" ${ARGN})
  if(NOT E_NAME OR NOT E_FILE)
    message(FATAL_ERROR "brix_add_data_entry needs NAME and FILE")
  endif()
  set_property(GLOBAL APPEND PROPERTY BRIX_DATA_ARGS "${E_NAME}" "${E_FILE}")
  set_property(GLOBAL APPEND PROPERTY BRIX_DATA_FILES "${E_FILE}")
  if(E_DEPENDS)
    set_property(GLOBAL APPEND PROPERTY BRIX_DATA_DEPENDS ${E_DEPENDS})
  endif()
endfunction()

function(brix_finalize_data)
  if(NOT TARGET brix_pack)
    return()
  endif()
  get_property(args GLOBAL PROPERTY BRIX_DATA_ARGS)
  get_property(files GLOBAL PROPERTY BRIX_DATA_FILES)
  get_property(deps GLOBAL PROPERTY BRIX_DATA_DEPENDS)
  set(out ${BRIX_INSTALL_DIR}/libBrix.data)
  add_custom_command(OUTPUT ${out}
    COMMAND brix_pack ${out} ${args}
    DEPENDS brix_pack ${files} ${deps}
    COMMENT "Packing the physics data repository libBrix.data"
    VERBATIM)
  add_custom_target(brix_data ALL DEPENDS ${out})
endfunction()
