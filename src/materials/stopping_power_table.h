// The electronic stopping power of one (material, particle) couple on an energy grid, with what tracking
// derives from it: linear stopping power, CSDA range, the largest step of the energy-loss step limiter,
// the tracking cut-off energy and, for protons, the stopping power restricted to energy transfers below
// the delta-ray production threshold.
//
// Units: energies are kinetic energies of the whole particle [MeV]; mass stopping powers [MeV cm2/g];
// linear stopping powers [MeV/cm]; ranges [g/cm2]; lengths [cm]; densities [g/cm3]. All values float32.
//
// Grid: npoints energies equidistant in ln E: the n loaded points from Emin to Emax plus one point
// extrapolated above Emax (value of the last loaded point) that keeps the upper neighbour of the last bin
// valid. Interpolation: the bin from one logarithm, linear in E inside it. Off the grid: below Emin the
// first value, at or above Emax the value of the extrapolated point.
//
// Life cycle: an importer sets Ipot and ZoverA, then load, rescaleForIsotope and diagn; the manager may
// correct the I-value and copy tables; each table is then consolidated once (consolidate, computeTcutoff,
// computeDxmax) by one worker thread and is read-only afterwards, safe for any number of readers.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace brix {

class SPTable {
 public:
  int32_t imat = -1;    //!< material index of the couple, -1 for none
  int32_t jpart = -1;   //!< particle index of the couple
  int32_t npoints = 3;  //!< grid points, the extrapolated point included
  float Emin = 0;       //!< first grid energy [MeV]
  float Emax = 0;       //!< last loaded grid energy [MeV]
  std::vector<float> Ekin{0.f, 1.f, 1.f};           //!< energy grid [MeV]
  std::vector<float> dEds = std::vector<float>(3);  //!< mass stopping power [MeV cm2/g]
  std::vector<float> dEdx = std::vector<float>(3);  //!< linear stopping power dEds * rho [MeV/cm]
  std::vector<float> csdaRange =
      std::vector<float>(3, std::numeric_limits<float>::infinity());  //!< CSDA range [g/cm2]
  std::vector<float> dxMax =
      std::vector<float>(3, std::numeric_limits<float>::infinity());  //!< step limit of the loss limiter [cm]
  std::vector<float> dEdxRestricted = std::vector<float>(3);  //!< restricted linear stopping power [MeV/cm]
  std::vector<float> dEdsRestricted = std::vector<float>(3);  //!< restricted mass stopping power [MeV cm2/g]
  float minResRange = 0;  //!< path-length cut-off behind Tcutoff [cm]
  float Tcutoff = 0;      //!< tracking cut-off: below it the residual range is under minResRange [MeV]
  float rho = 0;          //!< density of the couple's material [g/cm3]
  float fLog2Idx = 0;     //!< bins per unit of ln E: (n - 1) / ln(Emax/Emin) for n loaded points
  float Ipot = 0;         //!< mean excitation energy dEds currently corresponds to [eV]
  float IpotLoaded = 0;   //!< mean excitation energy of the data source as loaded [eV]
  float ZoverA = 0;       //!< Z/A of the medium of the tabulated data [mol/g]
  bool isConsolidated = false;  //!< set once by consolidate

  //! Fills the table from n >= 2 points (energies ascending and equidistant in ln E, mass stopping
  //! powers) and adds the extrapolated point.
  void load(int imat, int jpart, int n, const float* E, const float* S, float Tcut);
  //! Multiplies the energy grid, Emin, Emax and Tcutoff by mass [u]: per-u tables become tables of the
  //! particle's kinetic energy.
  void rescaleForIsotope(float mass);
  //! Re-expresses dEds for the mean excitation energy Inew [eV] (no change within 1e-4 relative).
  void setIonizationPotential(float Inew);
  //! Binds the table to its material: density, I-value, RMSP, CSDA range, linear stopping power. A
  //! second call, or a stopping power that is not positive, ends the run (status 1).
  void consolidate();
  //! Tcutoff: the energy whose CSDA range is rho * Lcut [Lcut in cm].
  void computeTcutoff(float Lcut);
  //! dxMax: the step that loses at most the fraction fE of the energy, on every grid point.
  void computeDxmax(float fE);
  //! Energy [MeV] whose CSDA range is R [g/cm2]; a range beyond the table is clamped with a warning.
  float getTforRange(float R);
  //! Writes the table as text under the output directory at physics verbosity 5 or more.
  void diagn() const;

  //! Mass stopping power at T [MeV cm2/g].
  float lookup(float T) const { return interpolate(dEds, T); }
  //! Restricted mass stopping power at T [MeV cm2/g].
  float lookup_r(float T) const { return interpolate(dEdsRestricted, T); }
  //! Largest step of the energy-loss limiter at T, for the material's density [cm].
  float getDx_max(float T) const { return interpolate(dxMax, T); }
  float get_dEds(float T) const { return lookup(T); }

  //! The shared interpolation of the lookups over one of the per-point arrays.
  float interpolate(const std::vector<float>& V, float T) const {
    if (T <= Emin) return V[0];
    if (T >= Emax) return V[static_cast<std::size_t>(npoints - 1)];
    return interpolateInBin(V, T, bin(T));
  }

  //! The bin interpolate uses for Emin < T < Emax: one logarithm.
  int bin(float T) const {
    int i = static_cast<int>(std::log(T / Emin) * fLog2Idx);
    if (i > npoints - 2) i = npoints - 2;  // rounding guard; T < Emax keeps i in the loaded bins
    if (i < 0) i = 0;
    return i;
  }

  //! A start bin for interpolateNear at Emin < T < Emax: i itself when T lies in bin i or a neighbour of it
  //! (a step starts in or next to the bin its previous step ended in), else bin(T). interpolateNear ends
  //! in the bin holding T from any start, so the start changes no value.
  int binFrom(float T, int i) const {
    if (i >= 1 && i <= npoints - 3 && T >= Ekin[static_cast<std::size_t>(i) - 1] &&
        T < Ekin[static_cast<std::size_t>(i) + 2])
      return i;
    return bin(T);
  }

  //! interpolate for an energy near one whose bin is known (a step's energies along its loss): the bin is
  //! moved from i to the one holding T by comparing with the grid, without a logarithm. i is updated.
  //! Equal to interpolate to float rounding (the two may pick neighbouring bins when T is a grid
  //! energy to rounding, where both lines meet).
  float interpolateNear(const std::vector<float>& V, float T, int& i) const {
    if (T <= Emin) return V[0];
    if (T >= Emax) return V[static_cast<std::size_t>(npoints - 1)];
    while (i > 0 && T < Ekin[static_cast<std::size_t>(i)]) --i;
    while (i < npoints - 2 && T >= Ekin[static_cast<std::size_t>(i) + 1]) ++i;
    return interpolateInBin(V, T, i);
  }

  //! Linear interpolation of V at T inside bin i.
  float interpolateInBin(const std::vector<float>& V, float T, int i) const {
    const std::size_t k = static_cast<std::size_t>(i);
    const float t = (T - Ekin[k]) / (Ekin[k + 1] - Ekin[k]);
    return V[k] + (V[k + 1] - V[k]) * t;
  }

 private:
  //! "(imat,jpart)" followed by the material and particle names, for messages.
  std::string coupleText() const;
  //! Reports msg + the couple in red and ends the run with status 1.
  [[noreturn]] void fail(const std::string& msg) const;
};

}  // namespace brix
