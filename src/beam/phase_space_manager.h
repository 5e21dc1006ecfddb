// Beam-line phase-space source: a beam line described by particles recorded at its exit, one binary file
// per machine energy.
//
// The parameters file "phasespace.txt" in rootDir names a machine file (whose rows become the rows of
// brix::machine) and the stem of the per-energy files. A per-energy file rootDir + stub + "_" + (index+1)
// + ".phsp" is little-endian binary: int32 n, float32 transmission ratio, float32 exit distance from the
// isocentre [cm], float32 radial profile coefficients a [MeV/cm] and b [MeV/cm2] (printed only), then n
// records of five float32 (x, y [cm], T [MeV], vx, vy).
//
// In a run only init is reached (switch lBeamlinePhaseSpace); loading, sampling and the energy index are
// complete but no run path calls them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/ray.h"

namespace brix {

//! One recorded particle of a phase-space file (20 bytes).
struct phaseSpaceEntry_t {
  float x;   //!< [cm]
  float y;   //!< [cm]
  float T;   //!< kinetic energy [MeV]
  float vx;  //!< direction cosine along x
  float vy;  //!< direction cosine along y
};
static_assert(sizeof(phaseSpaceEntry_t) == 20);

class PhaseSpaceManager {
 public:
  std::string rootDir = "inp/PHASESPACE/";  //!< folder of all phase-space files (relative to the working dir)
  std::string stub;                         //!< stem of the per-energy file names
  std::vector<int> Eidx;                    //!< energy index of each machine-file row
  std::vector<float> E;                     //!< kinetic energy of each machine-file row [MeV]
  std::vector<float> transmission;          //!< per energy: primary transmission ratio
  std::vector<float> exitDistance;          //!< per energy: exit point distance from the isocentre [cm]
  std::vector<std::vector<phaseSpaceEntry_t>> samples;  //!< per energy: the loaded particles
  //! What asked for the source, named after each error of init and of the machine file (in a run, the key
  //! and its line: "lBeamlinePhaseSpace = true (line 4 of ./brix.inp)"); empty: nothing is named.
  std::string requestedBy;

  //! Reads the parameters file and the machine file and sizes the per-energy tables. A missing
  //! parameters file or an empty "stub" is an error stop (status 1), naming requestedBy. The argument is
  //! not used.
  void init(const char* unused);
  //! Appends the rows of a machine file to brix::machine, Eidx and E. Errors are reported and end the run
  //! (status 1), naming what asked for the source: a file that cannot be read as a table, and a row whose
  //! values no beam line delivers (named with its file, line, column and value): energies per nucleon
  //! above 0 and at most 1e4 MeV/u, energies above 0 and at most 3e6 MeV, Bragg-peak depths above 0 and
  //! at most 1e4 cm, all three rising from row to row, spot widths 0 to 100 cm, energy indices whole
  //! numbers of 0 or more.
  void loadMachineFile(const std::string& path, std::vector<std::string> columns, std::vector<std::string> units,
                       int numSkipNonEmpty, const std::vector<std::string>& comments);
  //! Loads the file of energy index once. An unreadable file, or one whose size disagrees with its
  //! declared record count, is an error stop (status 1).
  void loadPhaseSpace(int index);
  //! Sets the particle's position, energy and direction from the record of energy index chosen by u in
  //! [0, 1). An energy not loaded yet is loaded first; an energy without records discards the particle.
  void sample(Ray& ray, int index, double u);
  //! Index of the first E within 0.02 MeV of energy; -1 when none.
  int idxForEnergy(float energy) const;
  //! "PhaseSpaceManager:" and an empty line.
  void info() const;
  //! Name of the file of energy index.
  std::string fileName(int index) const;
};

extern PhaseSpaceManager phaseSpaceManager;  //!< the program's phase-space source

}  // namespace brix
