// Spot-grid skimming: when the input defines no pencil beam, each field's pencil-beam master is laid on a
// regular grid of spots over the field (or as one central beam), and the beams are written as the plan
// file "rtplan.in", which an input can include to run the same beams again.
#pragma once

#include <string>

namespace brix {

// The skimmer's program-wide state (zero at start).
extern int pbID;            //!< last pencil-beam number given out
extern float pbscan_xmin;   //!< scanning rectangle of the current field, field frame [cm]
extern float pbscan_xmax;
extern float pbscan_ymin;
extern float pbscan_ymax;

//! A number as the plan file writes it: the stream's default form (six significant digits) when that
//! reads back to the same value, else the shortest longer form that does.
std::string planNumber(double v);
std::string planNumber(float v);

}  // namespace brix
