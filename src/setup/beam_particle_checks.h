// What the run can do with the particles its beams ask for, checked once at the set-up: a beam of a
// particle the transport cannot carry stops the run naming the particle, and a scorer or RBE model that
// does not act on a beam's particle says so once, naming both. Both engines share these checks (the GPU
// engine is set up from the same run); the particles of a user-source plugin, known only as it hands them
// over, are not looked at.
#pragma once

#include <string>
#include <vector>

namespace brix {

//! Refuses (status 1, naming the pencil beam, its line and the particle) beams of photons, which nothing in
//! the engine acts on, and, once the stopping-power tables are built (energy loss on), beams of a particle
//! without a table in a material the run uses (electrons and positrons have none built in). Call before
//! the stopping-power check, which would name the protons' tables instead.
void refuseBeamsTheEngineCannotTransport();

//! One line per (scorer kind, beam particle) and per (beam particle) for the RBE models, without colour or
//! line end, for each scorer or model of the run that does not act on the particle of one of its beams:
//! the proton-only scorers (LETd, track ends, activation, spectra, ionization detail) for every beam
//! particle but the proton, the LETd-based RBE models likewise, and a table-based RBE model for a particle
//! its table has no row for, and a table-based RBE model whose table ends below the energy per nucleon of
//! a beam particle it has a row for (the table is extrapolated above its last energy). Empty for runs of
//! geometric rays and user sources. Call once the regions' scorers and the RBE models are set up.
std::vector<std::string> scorerAndModelParticleWarnings();

//! Prints scorerAndModelParticleWarnings() on the error stream, in orange.
void warnScorersAndModelsBlindToBeamParticles();

}  // namespace brix
