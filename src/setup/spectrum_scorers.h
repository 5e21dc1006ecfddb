// Set-up of the spectra scorers from the "spectraScorer" block of the main input: the quantity (one for
// the whole run), its binning (linear or logarithmic), the map's file name and unit. Every region that
// scores spectra gets the same settings and one scorer component per bin.
#pragma once

namespace brix {

//! Reads the spectraScorer block of gBRIX (at most one) and sets the spectrum fields of every region with
//! a spectra scorer, spectrumFileName and spectrumUnit; a quantity that needs the residual LETd raises
//! pluginRequestedResidualPathLETd. Input errors end the run.
void initSpectraScorer();

}  // namespace brix
