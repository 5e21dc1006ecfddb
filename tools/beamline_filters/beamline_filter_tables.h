// The three built-in beam-line tables, computed from the slab integrals. Every table is ours; none
// describes a real beam line:
//  - filter_P_DASK_BL_F1: an invented beam line whose material (monitor chambers, exit window, air) acts
//    as kBeamlineWET g/cm2 of water placed kBeamlineLeverArm cm upstream of the plane where the filter is
//    applied; no drift (the lever arm only widens the spot). 7 columns.
//  - rangeShifter_RS3cmR1: a slab of kRangeShifterWET cm of water, drift = its thickness. 8 columns.
//  - waterSlabProton: the integrals themselves on 1-MeV rows, for the water-equivalent filter.
// Row i belongs to i MeV, i = 0..300.
#pragma once

#include <array>
#include <string>

#include "slab_integrals.h"

namespace brix::beamline {

constexpr double kBeamlineWET = 0.25;        //!< [g/cm2] water-equivalent thickness of the invented beam line
constexpr double kBeamlineLeverArm = 29.0;   //!< [cm] from that material to the filter's plane
constexpr double kRangeShifterWET = 3.12;    //!< [g/cm2] the range shifter's water slab
constexpr int kRows = 301;

using BeamlineRow = std::array<double, 7>;
using RangeShifterRow = std::array<double, 8>;

//! Row of the beam-line transfer function at E MeV.
BeamlineRow beamlineFilterRow(const WaterSlabIntegralTable& t, double E);
//! Row of the range shifter at E MeV.
RangeShifterRow rangeShifterRow(const WaterSlabIntegralTable& t, double E);
//! The 8 integrals at E MeV in the order of WaterSlabIntegrals.
std::array<double, 8> waterSlabRow(const WaterSlabIntegralTable& t, double E);

//! The C++ source of src/beam/beamline_filter_tables.cpp.
std::string beamlineTablesSource(const WaterSlabIntegralTable& t);

}  // namespace brix::beamline
