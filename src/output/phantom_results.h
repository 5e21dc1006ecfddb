// Results of the region "Phantom" for whole-run steps: its dose-averaged LET and alpha/beta maps for the
// radiobiology models, and, under variance reduction, the dose built from its energy deposit after each
// iteration with a running sum of the deposit. Main thread only, between iterations or after tracking.
#pragma once

#include <string>

#include "core/arr3d.h"
#include "output/scorer_accumulator.h"

namespace brix {

//! out := the Phantom's dose-averaged LET per voxel from buffer ibuf (the scorer is finalised first);
//! all 0 without an LETd scorer or for unscored voxels.
void getPhantom_LETd(Arr3d<double>& out, int ibuf);
//! out := component icomp (0 weight, 1 alpha, 2 sqrt(beta)) of the Phantom's alpha/beta scorer per voxel
//! from buffer ibuf; all 0 without such a scorer or for unscored voxels.
void getPhantom_alphaBeta(Arr3d<double>& out, int icomp, int ibuf);
//! ireg, iscorer := the region named regionName (ignoring case) and its first scorer slot of the type:
//! 0; -100 no such region (both -1); -300 no such scorer (ireg set, iscorer -1).
int getRegionScorerByName(std::string regionName, int type, int& ireg, int& iscorer);
//! dose := the Phantom's dose [Gy] from its energy-deposit accumulator; edepSum += the accumulator, which
//! is then zeroed. Without a Phantom energy-deposit scorer the run ends.
void buildPhantomDoseAndStoreEdep(tag_DenseMap& dose, tag_DenseMap& edepSum);
//! The Phantom's energy-deposit accumulator := edepSum (its first ni values).
void restorePhantomEdepAccumulator(tag_DenseMap& edepSum);
//! Clears the Phantom's energy-deposit accumulator and scorer (on the GPU devices when they are used).
void resetPhantomEdep();

}  // namespace brix
