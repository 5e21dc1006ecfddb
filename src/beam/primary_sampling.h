// Sampling primaries from their pencil beams. Every record of a batch's primary list arrives seeded (its
// pencil beam, geometry set-up and own random state); sampling draws energy, transverse position and
// direction in the beam's frame from the record's own xorshift64 stream only, so a primary is the same
// whatever thread samples it and in whatever order. The point is then carried into the field frame and
// the room, located in the field's region and voxel grid, and weighted.
//
// Beam frame: origin P, axes (e1, e2, w) from the beam direction w (triad), turned by alpha about w.
#pragma once

#include <cstdint>
#include <vector>

#include "beam/pencil_beam.h"
#include "core/vec3d.h"
#include "records/ray.h"

namespace brix {

//! A primary in the beam frame before it is placed in the field.
struct BeamFrameSample {
  vec3dRT x{0, 0, 0};  //!< start position [cm]
  vec3dRT v{0, 0, 1};  //!< unit direction
  double T = 0;        //!< kinetic energy [MeV]
  float wei = -1;      //!< weight from a bitmap kind; -1 when the beam's N / nprim applies
  float nlambda = 0;   //!< mean free paths to the first discrete interaction
};

//! Samples one primary of beam b in the beam frame from state s (advanced): mean free paths, energy,
//! then transverse position and direction. The checks on rmin and rmax are the caller's (checkBeamLimits).
//! singlePrimary: the run tracks one primary per beam (the Gaussian kinds then sample the beam's axis).
BeamFrameSample sampleInBeamFrame(const PencilBeam& b, uint64_t& s, bool singlePrimary);

//! Kinetic energy of one primary by the beam's energy distribution.
double sampleEnergy(const PencilBeam& b, uint64_t& s);

//! The highest kinetic energy sampleEnergy can give a primary of beam b [MeV]: the mean, the top of a
//! uniform spread, or the mean plus kPolarGaussReach sigmas of a Gaussian one (in energy or momentum),
//! within the beam's window [Emin, Emax].
double highestDrawnEnergy(const PencilBeam& b);
//! The lowest kinetic energy sampleEnergy can give a primary of beam b [MeV], the counterpart of
//! highestDrawnEnergy below the mean (a spread may draw below the tables of a user that start near the
//! beam's energy; the run tracks such primaries and dumps them).
double lowestDrawnEnergy(const PencilBeam& b);

//! The run-ending checks of a beam's radial limits (rmin above rmax, equal, or above the widths).
void checkBeamLimits(const PencilBeam& b);

//! Per-thread cache of the beam last placed: its frame and its field's region.
struct BeamFrameCache {
  int jpb = -1;
  vec3dRT e1, e2, w;    //!< beam axes in the field frame
  float cosa = 1, sina = 0;  //!< rotation alpha about w
  int fieldRegion = 255;     //!< region UID of the beam's field
};

//! Turns seeded record r into a ready primary of beam penbeams_all[r.jpb] (the whole sampling chain).
void samplePrimary(Ray& r, BeamFrameCache& cache);
void samplePrimary(RayGPU& r, BeamFrameCache& cache);

//! Thread entry: arg points at two ints (thread index i, thread count n); samples every record of the
//! current list whose index modulo n is i.
void* fillPrimList_v4(void* arg);

//! Bitmap values at a point of the unit square: "Brix" 0 or 1, "Kep" grey level / 255.
float Xsec_Brix(float x, float y);
float Xsec_Kep(float x, float y);

//! Index into the voxel-mutex pool for a pencil-beam tag (non-negative, also for negative tags).
int beamMutexIndex(int32_t pbtag);

//! The out-of-field test after an iteration: when any beam's out-of-field count exceeds its primaries
//! / 1000, the table of every beam's count and the stop with status -1; otherwise nothing.
void checkOutOfFieldPrimaries(const std::vector<PencilBeam>& beams);

}  // namespace brix
