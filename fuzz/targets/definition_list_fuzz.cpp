// Definition lists: each line split at ';' into definitions, read with every typed getter.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "input/definition_list.h"
#include "input/line_readers.h"

using namespace brix;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUp();
  return 0;
}

// Each input is taken whole as text, and the definitions of every line are gathered into one list,
// so a name given on several lines reaches the unique getters as a duplicate.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzz::refusalIsFine([&] {
    DefinitionList defs;
    for (const std::string& line : getLines(text, true, true))
      for (const std::string& d : getParamsFromLine(line)) defs.push_back(d);
    isParamPresent(defs, "name");
    findParamLines(defs, "value");
    int i = 0;
    double d = 0;
    float f = 0;
    bool b = false;
    std::string s;
    vec3dRT v{};
    i3d n{};
    std::vector<int> vi;
    std::vector<float> vf;
    std::vector<double> vd;
    std::vector<std::string> vs;
    // Every optional getter gets a default; "value" is read here as a double after findParamLines
    // searched for it, and "weights" and "levels" land in the same float vector.
    getParam_Unique(defs, "count", i, 1);
    getParam_Unique(defs, "value", d, 0.5);
    getParam_Unique(defs, "weight", f, 1.f);
    getParam_Unique(defs, "flag", b, false);
    getParam_Unique(defs, "name", s, std::string("none"));
    getParam_Unique(defs, "position", v, vec3dRT{});
    getParam_Unique(defs, "dims", n, i3d{});
    getParam_Unique(defs, "indexes", vi, std::vector<int>{});
    getParam_Unique(defs, "weights", vf, std::vector<float>{});
    // "levels" is the one lookup made without a default.
    getParam_Unique(defs, "levels", vf);
    getParam_Unique(defs, "energies", vd, std::vector<double>{});
    getParam_Unique(defs, "names", vs, std::vector<std::string>{});
    // The required getters run last, so a refusal for a missing name skips only the required
    // getters after it, never an optional lookup.
    getParam_Unique_Required(defs, "rho", d);
    getParam_Unique_Required(defs, "Ipot", f);
    getParam_Unique_Required(defs, "ID", s);
  });
  return 0;
}
