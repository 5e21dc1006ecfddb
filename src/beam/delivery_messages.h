// Small helpers shared by the delivery manager's files: the error stop of a bad directive, the green echo
// of a directive, the delivery verbosity.
#pragma once

#include <iostream>
#include <string>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/verbosity.h"

namespace brix::delivery {

//! Delivery verbosity level.
inline int verbosity() { return Verbose[kVerbosityDelivery]; }

//! The red report on standard error (the text as given, then the normal colour and a newline), then the
//! error stop (status 1).
[[noreturn]] inline void fail(const std::string& text) {
  std::cout.flush();
  std::cerr << redcolor << text << normalcolor << "\n";
  std::cerr.flush();
  haltWithError();
}

//! "deliveryManager => " + name + " : " in green, then args and a newline, on standard output.
inline void echo(const char* name, const std::string& args) {
  std::cout << greencolor << "deliveryManager => " << name << " : " << normalcolor << args << "\n";
}

}  // namespace brix::delivery
