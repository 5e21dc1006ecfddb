// The machine energy table: the beam energies the accelerator and beam line deliver. Each row holds one
// energy: its kinetic energy, its kinetic energy per nucleon, the depth of its Bragg peak in water and the
// full width at half maximum of its spot at the isocentre. Rows keep the order in which they were added;
// the look-ups assume BP, E and Eu rise with the row index (nothing sorts or checks them).
//
// In a run the table is filled by the phase-space source's machine file; the plain machine file loader
// and the look-ups serve the older skimmer and stand ready for a beam-line model.
#pragma once

#include <vector>

namespace brix {

class Machine {
 public:
  std::vector<double> E;        //!< kinetic energy of the beam particle [MeV]
  std::vector<double> BP;       //!< depth of the Bragg peak in water [cm]
  std::vector<double> FWHMiso;  //!< spot FWHM at the isocentre [cm]
  std::vector<double> Eu;       //!< kinetic energy per nucleon [MeV/u]

  //! Appends one row; with verbose, prints "\t%4d\t%8g\t%8g\t%6.2f\t%6.3f\n" with the 1-based row number,
  //! E, Eu, BP and FWHMiso.
  void add(double E, double FWHMiso, double BP, double Eu, bool verbose);

  //! Reads a plain machine file: a header line, then records "row E[MeV] BP[mm] FWHM[mm]" (line breaks
  //! carry no meaning) up to the first record that cannot be read whole. Eu = E for these rows. Depth and
  //! width are taken from mm to cm for the rows of this file only. "none" does nothing; an unreadable file
  //! is an error stop (status 1).
  void loadFromFile(const char* path);

  //! Number of rows.
  int size() const { return static_cast<int>(E.size()); }

  //! Smallest row whose Bragg-peak depth is at least depth [cm]; -1 when depth lies outside
  //! [BP[0], BP[last]] or the table is empty.
  int getBPidx(double depth) const;
  //! Row whose Bragg-peak depth is nearest depth (a tie goes to the deeper row); -1 outside
  //! [BP[0], BP[last]] or for an empty table.
  int getNearestBPidx(double depth) const;
  //! Row whose E [MeV] is nearest the argument (a tie goes to the higher row); arguments below the first
  //! row give 0, above the last give the last row; -1 for an empty table.
  int getEidx(double energy) const;
  //! As getEidx on the Eu column [MeV/u].
  int getEuidx(double energyPerNucleon) const;
};

extern Machine machine;  //!< the run's machine energy table; empty at start

}  // namespace brix
