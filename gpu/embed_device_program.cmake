# Writes the device program text as a C++ source: brix::zeph_cli (NUL-terminated) and brix::zeph_cli_len.
# Called with -DINPUTS=<a.cl>|<b.cpp>|... (concatenated in this order) -DOUTPUT=<file.cpp>.
# A .cl input is taken as it stands. A .cpp input is a generated host table: each of its arrays
# "const float NAME[...] = { ... };" becomes "__constant float NAME[] = { ... };", so that the device
# reads the same numbers as the host.
string(REPLACE "|" ";" inputs "${INPUTS}")
set(hex "")
foreach(input ${inputs})
  if(input MATCHES "\\.cpp$")
    file(READ ${input} text)
    # The pattern stops before the ";", which would split the list of matches.
    set(array_pattern "const float ([A-Za-z_0-9]+)\\[[A-Za-z_0-9]*\\] = (\\{[^}]*\\})")
    string(REGEX MATCHALL "${array_pattern}" arrays "${text}")
    if(NOT arrays)
      message(FATAL_ERROR "no float array in ${input}")
    endif()
    get_filename_component(fname ${input} NAME)
    set(part "")
    foreach(array ${arrays})
      string(REGEX MATCH "${array_pattern}" array "${array}")
      string(APPEND part "// From ${fname}: the host's table.\n__constant float ${CMAKE_MATCH_1}[] = ${CMAKE_MATCH_2};\n")
    endforeach()
    string(HEX "${part}" part)
  else()
    file(READ ${input} part HEX)
  endif()
  string(APPEND hex "${part}0a")  # a newline between the files
endforeach()
string(LENGTH "${hex}" hexlen)
math(EXPR len "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
"// Generated at build time from gpu/device: the device program text. Do not edit.\n"
"#include <cstddef>\n"
"namespace brix {\n"
"extern const char zeph_cli[];\n"
"extern const size_t zeph_cli_len;\n"
"const char zeph_cli[] = {\n${bytes}0x00};\n"
"const size_t zeph_cli_len = ${len};\n"
"}  // namespace brix\n")
