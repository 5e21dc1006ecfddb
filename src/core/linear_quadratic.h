// The range the engine accepts for the coefficients of the linear-quadratic cell-survival model,
// S = exp(-alpha D - beta D^2), wherever they enter a run: the photon alphaX and betaX of the tissue (keys
// RBE_alphaX and RBE_betaX, the alphaBetaX maps of a region) and the alpha and beta tables of the
// table-based RBE models.
//
// Measured values lie far inside: photon alpha 0.01-1.5 per Gy and beta 0.001-0.2 per Gy2 for mammalian
// cells and tissues; ion alphas of a few per Gy at the LET of greatest effect. The ceilings stand about two
// orders of magnitude above them (an alpha of 100 per Gy leaves e^-1 of the cells alive after 10 mGy, a beta
// of 100 per Gy2 after 0.1 Gy). A value above them is a unit slip or a broken file, and on such values the
// models' single-precision RBE arithmetic (the square of alphaX / betaX among others) overflows into inf
// or NaN.
#pragma once

namespace brix {

inline constexpr double kMaxLQAlpha = 100.0;  //!< largest alpha or alphaX accepted [1/Gy]
inline constexpr double kMaxLQBeta = 100.0;   //!< largest beta or betaX accepted [1/Gy2]

}  // namespace brix
