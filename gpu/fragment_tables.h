// Built-in fragment tables of the GPU engine for carbon-ion fragmentation: the fragment sampling table
// (per interaction kind, cumulative probabilities over 20 fragment kinds) and the fragment energy and
// angle parameters (3 targets x 17 fragments x 8 parameters).
//
// Not generated yet: both hold zeros until the nuclear data generators (tools/nucdata) produce them from
// the event-library model. kFragTablesGenerated says so; the device program's fragmentation, which reads
// them, must not be enabled while it is false.
#pragma once

namespace brix {

inline constexpr bool kFragTablesGenerated = false;
inline constexpr int kFragInteractionKinds = 6;
inline constexpr int kFragSamplingKinds = 20;
inline constexpr int kFragEThetaTargets = 3;
inline constexpr int kFragEThetaFragments = 17;
inline constexpr int kFragEThetaParams = 8;

inline constexpr float kFragSamplingTable[kFragInteractionKinds][kFragSamplingKinds] = {};
inline constexpr float kFragEThetaTable[kFragEThetaTargets][kFragEThetaFragments][kFragEThetaParams] = {};

}  // namespace brix
