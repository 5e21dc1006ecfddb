// The pencil beams of a run as the program entry uses them. Declared here for the start-up; the record
// and the bodies come with the beam model.
#pragma once

#include <vector>

namespace brix {

struct PencilBeam;  //!< one pencil beam (ID, field ID, primaries, numeric tag, out-of-field count)

extern std::vector<PencilBeam> penbeams;      //!< the pencil beams to track
extern std::vector<PencilBeam> penbeams_all;  //!< all beams of the plan

//! Builds the pencil beams of every field from its pencil-beam master into penbeams; errors halt.
void pbskimming();

//! One centroid beam per field from its pencil-beam master; a field without master halts.
void centroidPB();

//! Numbers the beams 1..N and writes the plan file (filter, field and master lines, "numPB", "pb:" lines).
void savePencilBeams(char const* path);

//! Fills the primary list of the batch and marks the batch generated.
void generatePrimaryList_v4(int batch);

}  // namespace brix
