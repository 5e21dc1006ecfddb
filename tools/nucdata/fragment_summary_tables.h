// The GPU engine's two built-in carbon-fragmentation summary tables, made from the abrasion-ablation model
// of the event libraries (event_library.h) with a fixed random stream, so they describe the same physics as
// the libraries the transport samples from.
//
// Both tables average over carbon-12 projectiles whose energy per nucleon is uniform in
// [kFragTableTuMin, kFragTableTuMax] MeV/u, the span of therapeutic carbon beams.
//
// Fragment sampling table, 6 interaction kinds x 20 fragment kinds. Interaction kind = target nucleus of the
// carbon ion: H1, C12, N14, O16, P31, Ca40 (the targets of the proton nuclear tables plus hydrogen). Fragment
// kinds, in this order: n, p, d, t, 3He, 4He, 6He, 6Li, 7Li, 8Li, 7Be, 9Be, 10Be, 8B, 10B, 11B, 10C, 11C, 12C,
// and last every other fragment (target residues heavier than carbon, 9Li, 9C, ...). Entry k of a row is the
// cumulative probability that a fragment drawn at random from the kind's events is of fragment kind 0 .. k;
// each row rises to exactly 1.
//
// Fragment energy and angle table, 3 targets (H1, C12, O16: the targets of the carbon event libraries the
// engine uploads) x 17 charged fragments (p, d, t, 3He, 4He, 6He, 6Li, 7Li, 8Li, 7Be, 9Be, 10Be, 8B, 10B, 11B,
// 10C, 11C) x 8 parameters:
//   0 mean number of such fragments per inelastic event
//   1 mean of (fragment kinetic energy per nucleon) / (projectile kinetic energy per nucleon)
//   2 standard deviation of that ratio
//   3 mean polar angle to the projectile direction [rad]
//   4 root-mean-square polar angle [rad]
//   5 95th percentile of the polar angle [rad]
//   6 probability that an event emits at least one such fragment
//   7 mean share of the projectile's kinetic energy carried by this fragment kind per event
// A fragment kind that never appears has zeros in parameters 1 to 5.
#pragma once

#include <array>
#include <string>

namespace brix::nucdata {

inline constexpr int kFragKinds = 6;           //!< interaction kinds (targets) of the sampling table
inline constexpr int kFragSamplingColumns = 20;  //!< fragment kinds of the sampling table
inline constexpr int kFragETargets = 3;        //!< targets of the energy and angle table
inline constexpr int kFragEFragments = 17;     //!< charged fragments of the energy and angle table
inline constexpr int kFragEParams = 8;         //!< parameters per target and fragment
inline constexpr double kFragTableTuMin = 100.0;  //!< [MeV/u]
inline constexpr double kFragTableTuMax = 430.0;  //!< [MeV/u]
inline constexpr int kFragTableEvents = 3000;  //!< model events per target

using FragSamplingTable = std::array<std::array<float, kFragSamplingColumns>, kFragKinds>;
using FragEThetaTable = std::array<std::array<std::array<float, kFragEParams>, kFragEFragments>, kFragETargets>;

struct FragmentTables {
  FragSamplingTable sampling{};
  FragEThetaTable energyAngle{};
};

// Both tables from `events` model events per target (deterministic for a given count).
FragmentTables fragmentTables(int events = kFragTableEvents);

// Column of a fragment (Z, A) in the sampling table (the last column for any other fragment), and its row in
// the energy and angle table (-1 when not listed).
int samplingColumn(int Z, int A);
int energyAngleRow(int Z, int A);

// The GPU engine's generated header gpu/fragment_tables.h.
std::string gpuFragmentTablesHeader();

}  // namespace brix::nucdata
