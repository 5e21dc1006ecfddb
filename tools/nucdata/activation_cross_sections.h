// Activation cross sections: production of the positron emitters 11C, 13N and 15O by protons on natural
// carbon, nitrogen and oxygen, one table per (target element, product isotope) pathway, in the two-column
// text form "energy [MeV]  cross section [mb]" that the activation package reads.
//
// Each nuclide excitation function is a monotone cubic (Fritsch-Carlson) through reference points read off
// the published evaluations and measurements named per pathway, zero below the reaction threshold (from the
// Q value) and held at its last value above 300 MeV; the element table is that curve times the natural
// abundance of the target nuclide. The points reproduce the published peaks and high-energy plateaus to
// about 10 %; the 13N pathways rest on sparse data and are approximate.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace brix::nucdata {

struct ActivationPathway {
  std::string element;      //!< target element symbol: "C", "N", "O"
  int Z;                    //!< target element Z
  std::string isotope;      //!< product: "C11", "N13", "O15"
  std::string reaction;     //!< main channel, e.g. "12C(p,pn)11C"
  double abundance;         //!< mole fraction of the target nuclide in the natural element
  double threshold;         //!< reaction threshold [MeV]
  std::vector<std::pair<double, double>> points;  //!< (energy [MeV], nuclide cross section [mb])
  std::string reference;    //!< published sources of the points
};

// The six pathways: C->C11, N->C11, N->N13, O->C11, O->N13, O->O15.
const std::vector<ActivationPathway>& activationPathways();

// Table name "cs_<element>_<isotope>.txt" and repository entry under data/activation/<version>/<model>.
std::string activationTableName(const ActivationPathway& p);
std::string activationRepositoryEntry(const ActivationPathway& p);

// Element production cross section [mb] at proton energy E [MeV].
double activationCrossSection(const ActivationPathway& p, double E);

// Two-column table text: the threshold, then every 0.5 MeV up to 300 MeV.
std::string activationTableText(const ActivationPathway& p);

// Reads a table with the activation package's own reader (physics/cross_section_table.h: two-column or
// "N Emin Emax" form, with its checks); returns the points or throws std::runtime_error with the package's
// message and the name.
std::vector<std::pair<float, float>> readActivationTable(const std::string& text, const std::string& name);

// Resamples points onto n energies from Emin to Emax with the package's own resampling: 0 below the first
// point, the last value at and above the last point, linear in between.
std::vector<float> resampleActivationTable(const std::vector<std::pair<float, float>>& pts, int n, float Emin,
                                           float Emax);

}  // namespace brix::nucdata
