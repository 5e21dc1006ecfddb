// Writes src/beam/beamline_filter_tables.cpp: the beam-line transfer function, the range shifter and the
// water-slab integrals (see beamline_filter_tables.h for what each invented table is). Before writing it
// checks the CSDA ranges against NIST PSTAR and the range shifter's 100-MeV row against the reference row
// it stands in for; a failed check writes nothing and ends with status 1.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "beamline_filter_tables.h"
#include "common/tool_arguments.h"
#include "core/atomic_file.h"

using namespace brix::beamline;

namespace {

struct Check {
  const char* what;
  double got, want, relTol;
};

}  // namespace

int main(int argc, char** argv) {
  static const char* const kUsage = "usage: brix_beamline_tables OUTPUT.cpp\n";
  if (const int status = brix::tool_args::screenArguments(argc, argv, "brix_beamline_tables", kUsage); status >= 0)
    return status;
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  const WaterSlabIntegralTable t;
  const RangeShifterRow rs = rangeShifterRow(t, 100);
  // PSTAR CSDA ranges of protons in liquid water [g/cm2]; our stopping powers agree within 1 %.
  // The 100-MeV row of the reference range shifter: 74.9176 MeV, sd 0.62 MeV, 0.0226 rad, 0.0376 cm.
  const Check checks[] = {
      {"CSDA range 60 MeV", t.at(60).R, 3.086, 0.01},     {"CSDA range 100 MeV", t.at(100).R, 7.718, 0.01},
      {"CSDA range 150 MeV", t.at(150).R, 15.77, 0.01},   {"CSDA range 200 MeV", t.at(200).R, 25.96, 0.01},
      {"RS 100 MeV mean energy", rs[3], 74.9176, 0.005},  {"RS 100 MeV energy sd", rs[4], 0.621612, 0.15},
      {"RS 100 MeV angle sd", rs[6], 0.0226112, 0.10},    {"RS 100 MeV position sd", rs[5], 0.0375715, 0.15},
  };
  bool ok = true;
  for (const Check& c : checks) {
    const bool pass = std::fabs(c.got / c.want - 1) <= c.relTol;
    std::printf("%-26s %10.6g  reference %10.6g  %s\n", c.what, c.got, c.want, pass ? "ok" : "FAILED");
    ok = ok && pass;
  }
  if (!ok) return 1;
  if (const std::string error = brix::writeFileWhole(argv[1], beamlineTablesSource(t)); !error.empty()) {
    std::cerr << "brix_beamline_tables: cannot write '" << argv[1] << "': " << error << "\n";
    return 1;
  }
  return 0;
}
