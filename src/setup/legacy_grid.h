// The legacy program-wide phantom arrays and the discontinued auxiliary-file keys.
#pragma once

namespace brix {

//! Refuses the discontinued keys "fRegions", "fMaterials", "fRTPlan" and "fHU2Materials": when any is set,
//! prints how to rewrite the input with "include:" directives and ends the run with status 1. Nothing
//! when all four are empty.
void loadAuxiliaryFiles();

//! Sizes the program-wide Edep and Dose to the grid of the region "Phantom" and zeroes them (nothing to
//! size without such a region).
void sizePhantomArrays();

//! Gives LETd the counts of Edep (reallocating only when they differ) and zeroes it.
void sizePhantomLETd();

}  // namespace brix
