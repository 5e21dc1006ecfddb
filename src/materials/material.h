// One material: identity, bulk properties and elemental composition, with the derived quantities (the
// missing fraction set, mean Z and A, Z/A), the composition check, the empirical formula, the linear
// interpolation between two materials (HU calibration) and a CRC-32 fingerprint of the physics content.
//
// Units: Ipot [eV], rho [g/cm3], Lrad [g/cm2], Amean [g/mol], ZoverA [mol/g]; element masses m [MeV].
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "materials/element.h"

namespace brix {

//! The HU value that means "no HU" throughout the program.
inline constexpr int kNoHU = -1000000;

// Physical ranges of what a material definition gives (material blocks, calibration rows). A value outside
// is a mistake (a unit, a lost digit, a NaN) that would give a wrong dose without a word.
//! Mass density [g/cm3]: any positive density is a material, down to rarefied gases (air at 1e-3 mbar holds
//! 1.2e-9); the ceiling lies a third above osmium (22.59), the densest element. 0 is no material (the dose,
//! energy over mass, is undefined there): empty space is the built-in Vacuum. Densities are held in single
//! precision, so the floor is the smallest normal single-precision number (a smaller one reads as 0 or
//! loses its digits).
inline constexpr double kMinDensity = 1.1754943508222875e-38;
inline constexpr double kMaxDensity = 30;
//! Radiation length [g/cm2]: every element lies between uranium (6.0) and hydrogen (63.0), and so does every
//! mixture, whose 1/X0 is a mean of its elements'. The range leaves a factor of six below and sixteen
//! above, and refuses what the same lengths give in cm for dense or gaseous media (lead 0.56, air 30390).
inline constexpr double kMinRadiationLength = 1;
inline constexpr double kMaxRadiationLength = 1000;

//! Mass stopping power relative to water (a material's RMSP, or its RSP over its density) at the energies of
//! therapy: real materials span uranium (0.53 at 100 MeV, PSTAR) to liquid hydrogen (2.6); the range leaves a
//! factor of five below and four above.
inline constexpr double kMinRelativeMassStoppingPower = 0.1;
inline constexpr double kMaxRelativeMassStoppingPower = 10;

//! Why a mass density [g/cm3] cannot be a material's ("is not a finite number", "lies outside ..."); empty
//! when it can.
std::string densityProblem(double rho);
//! The same for a radiation length [g/cm2].
std::string radiationLengthProblem(double Lrad);
//! The same for a mean excitation energy [eV] (core/material_settings.h).
std::string meanExcitationEnergyProblem(double Ipot);
//! The same for a mass stopping power relative to water.
std::string relativeStoppingPowerProblem(double RMSP);

class Material {
 public:
  // The ten 32-bit fields below are copied in this order into the header of the material's row of the
  // flat material table; the fingerprint reads type..numEl.
  int32_t UID = -1;      //!< 1 Vacuum, 2 BlackHole, 3 Water, 4 Air, 1000+ other built-ins, 10000+ HU materials
  int32_t type = 0;      //!< 0 not set, 1 single element, 2 compound, 3 mixture
  float Ipot = 0.f;      //!< mean ionisation potential [eV]
  float rho = 0.f;       //!< mass density [g/cm3]
  float Lrad = 0.f;      //!< radiation length [g/cm2]
  float Zmean = 0.f;     //!< mean atomic number
  float Amean = 0.f;     //!< mean atomic mass [g/mol]
  float ZoverA = 0.f;    //!< Zmean / Amean [mol/g]
  float RMSP = 1.f;      //!< mass stopping power relative to water; RSP = RMSP * rho
  int32_t numEl = 0;     //!< composition entries, as last counted
  std::string ID = "nomat";             //!< identifier used in input and lookups
  std::vector<Element> composition;     //!< elements in order of definition, x and w set
  std::string longName;                 //!< descriptive name (also matched by name lookups)
  std::string chemicalFormula;          //!< formula text, never interpreted
  bool isActive = false;                //!< the run needs the material
  bool isUsed = false;                  //!< some region voxel holds it
  int32_t HU = kNoHU;                   //!< Hounsfield value assigned to it, kNoHU for none
  std::string basedOn;                  //!< ID of the material it was derived from
  uint32_t CRC = 0;                     //!< fingerprint, 0 until computed
  std::string definedAt;                //!< where the input defined it, as messages name it ("line 4 of
                                        //!< calib.inp"); empty for the built-ins

  //! Sets every w from the x values.
  void massFractionFromNumberFraction();
  //! Sets every x from the w values.
  void numberFractionFromMassFraction();
  //! Sets Zmean, Amean and ZoverA from the composition.
  void meanZAFromComposition();
  //! 0 when the fraction sums are within tol of 1 (then both sets are normalised) or the material is
  //! "Vacuum"/"BlackHole"; 1 after a red report on the error stream otherwise.
  int validateComposition(float tol);
  //! Radiation length [g/cm2] of the composition, Tsai's formula (materials/radiation_length.h): 1/X0 =
  //! sum of w_j / X0_j over the elements, the mass fractions normalised to their sum. 0 when the
  //! composition has no element of positive mass fraction.
  double radiationLengthFromComposition() const;
  //! Empirical formula from the number fractions ("H2O", "H8C5O2", "C-O"); empty for no composition.
  std::string getEmpiricalFormulaFromComposition() const;
  //! Turns this material into a copy of a with rho, Ipot, Lrad, RMSP and the fractions interpolated to
  //! fraction t between a and b, means recomputed and no HU. Different compositions end the run (status 1).
  void getMaterialByLinearInterpolation(Material& a, Material& b, float t);
  //! CRC-32 of type..numEl, the six leading words of every element and HU; stored in CRC and returned.
  uint32_t computeCRC();
  //! The material report.
  void info(std::ostream& out) const;
};

}  // namespace brix
