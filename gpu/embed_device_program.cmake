# Writes the device program text as a C++ source: brix::zeph_cli (NUL-terminated) and brix::zeph_cli_len.
# Called with -DINPUTS=<a.cl>|<b.cl>|... (concatenated in this order) -DOUTPUT=<file.cpp>.
string(REPLACE "|" ";" inputs "${INPUTS}")
set(hex "")
foreach(input ${inputs})
  file(READ ${input} part HEX)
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
