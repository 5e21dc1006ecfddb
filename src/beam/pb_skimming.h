// Spot-grid skimming: when the input defines no pencil beam, each field's pencil-beam master is laid on a
// regular grid of spots over the field (or as one central beam), and the beams are written as the plan
// file "rtplan.in", which an input can include to run the same beams again.
//
// A grid delivers what it plans: its window is cut to the field's box less a margin of kSpotMarginSigmas
// standard deviations of the master's widest transverse component where the primaries start, so that no
// spot loses primaries out of its field because of where the grid put it.
#pragma once

#include <string>

namespace brix {

struct Field;
struct PencilBeam;

// The skimmer's program-wide state (zero at start).
extern int pbID;            //!< last pencil-beam number given out
extern float pbscan_xmin;   //!< scanning rectangle of the current field, field frame [cm]
extern float pbscan_xmax;
extern float pbscan_ymin;
extern float pbscan_ymax;

//! Standard deviations of the spot kept between a grid's spots and the faces of the field's box. A Gaussian
//! spot 3.5 sigma from one face starts 2.3e-4 of its primaries outside it (4.7e-4 in a corner), below the
//! 1e-3 the out-of-field check allows.
inline constexpr double kSpotMarginSigmas = 3.5;

//! Standard deviation [cm] of the widest transverse component of the beam's primaries where they start
//! (z = 0 of the beam frame): per axis the spot's own spread (a uniform shape's standard deviation, each
//! component of a double Gaussian, the emittance and sigma-squared widths carried to z = 0), scaled by the
//! virtual-source divergence; the larger axis. 0 for a pin or a point source.
double spotStartSigma(const PencilBeam& b);

//! A number as the plan file writes it: the stream's default form (six significant digits) when that
//! reads back to the same value, else the shortest longer form that does.
std::string planNumber(double v);
std::string planNumber(float v);

// Shared by the spot-grid skimmer and the older ROI-driven one (beam/pb_skimming_old.h).

//! Prints text in red on the error stream and halts the run.
[[noreturn]] void skimError(const std::string& text);

//! The last pencil-beam master whose field ID is the field's ID (exact bytes). Without one: prints
//! "Error: pbmaster not found for field ID = " with the ID, then `hint` on the next line, and halts.
const PencilBeam& masterOf(const Field& field, const std::string& hint);

//! A beam of field ifield copied from its master (no longer a master): at (x, y, 0) in the field frame,
//! along the field's front axis, with the run's primary count. ID and energy stay the master's.
PencilBeam spotBeam(const PencilBeam& master, int ifield, float x, float y);

}  // namespace brix
