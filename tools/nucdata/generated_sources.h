// The sources this tool writes into the repository: the GPU engine's built-in tables under gpu/ and the
// host's tabulated carbon cross sections under src/physics/. Committed; a test regenerates and compares.
#pragma once

#include <map>
#include <string>

namespace brix::nucdata {

// Repository-relative path -> file text.
std::map<std::string, std::string> generatedSources();

}  // namespace brix::nucdata
