// Version of the plugin-side interface library that plugins link against.
#pragma once

namespace brix {

inline constexpr int kXfuncLibVersionMajor = 1;   //!< major version of the plugin interface
inline constexpr int kXfuncLibVersionMinor = 97;  //!< minor version of the plugin interface

//! "Plugin interface library version 1.97" and a newline on standard output.
void xfuncLibVersion();

}  // namespace brix
