// Dumped primary lists read back: "dumpRayCPU.bin" (192-byte Ray records), "dumpRayGPU.bin" (136-byte
// RayGPU records) and the binary raster "primary.bin" (Ray records) that the replay of one primary reads.
//
// A dump is a headerless array of raw records. Nothing in a record is trusted: the file must hold at least
// one record and a whole number of them, and every record is checked against the run before it is used
// (particle code, region, set-up and pencil-beam indices, voxel index and in-voxel position of a located
// particle; energy, position, direction and weight finite; a weight above 0 and no larger than the
// generator gives a primary of its pencil beam; an energy within the stopping-power tables of its
// particle, or the mark -666 of a primary the generator discarded outside its field; a direction of unit
// length; and for a primary to be tracked, a particle the run transports and a random state other than 0,
// the fixed point of its generator). A bad record is refused with a message naming the file, the record (counted from 0), the field
// and its value; the run then stops with status 1 before anything is tracked.
//
// A dump holds one batch: the last one of the run that wrote it. The run that reads it back tracks it in
// place of each of its own batches, so the dump must hold, set-up by set-up and pencil beam by pencil beam,
// the primaries the batch it replaces plans: a dump of another plan would deliver other beams, or fewer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/vec3d.h"
#include "records/ray.h"

namespace brix {

//! What a record may name in the run that reads it back.
struct DumpRecordLimits {
  struct RegionGrid {
    i3d nn{0, 0, 0};          //!< voxels per axis
    std::vector<vec3dRT> hs;  //!< voxel size in each geometry set-up [cm]
  };
  int particles = 0;                //!< rows of the particle table
  std::size_t pencilBeams = 0;      //!< pencil beams of the plan (penbeams_all)
  int setups = 0;                   //!< geometry set-ups
  std::vector<RegionGrid> regions;  //!< by region UID
  //! By pencil-beam index: the largest weight the generator gives a primary of the beam (N / nprim with
  //! one primary: N; a bitmap kind's pixel value: 1). Empty: weights are checked for sign only.
  std::vector<float> maxWeight;
  //! By particle index: the last energy of the particle's stopping-power tables [MeV]; 0 (or no entry)
  //! when the particle has none, and its energies are not bounded above.
  std::vector<double> topEnergy;
  //! By pencil-beam index: the highest energy the beam's energy distribution draws [MeV] (its spread may
  //! reach above the tables; the run tracks such primaries and writes them to its dump). Empty: energies
  //! are bounded by topEnergy alone.
  std::vector<double> drawnEnergy;
  //! By pencil-beam index: the lowest energy the beam's energy distribution draws [MeV] (below the tables
  //! when they start near the beam's energy). Empty: energies are bounded by bottomEnergy alone.
  std::vector<double> drawnLowestEnergy;
  //! By particle index: the first energy of the particle's stopping-power tables [MeV]; 0 (or no entry)
  //! when the particle has none. Every energy must be above 0 in any case.
  std::vector<double> bottomEnergy;
  //! By particle index: the particle's name for messages (its index when there is no entry).
  std::vector<std::string> particleNames;
  //! By particle index: 1 when the run's transport carries the particle (stopping-power tables in every
  //! material in use), 0 when it does not. Empty: not checked.
  std::vector<uint8_t> transported;
};

//! Primaries by (geometry set-up, pencil-beam index).
using PrimaryShares = std::map<std::pair<int, int>, uint64_t>;

//! The limits of the run as set up (particle table, pencil beams, regions and their set-ups).
DumpRecordLimits currentDumpLimits();

//! "" when the record can be tracked in a run of these limits; else the field and why it is refused.
std::string checkDumpedRecord(const RayGPU_s& r, const DumpRecordLimits& limits);

//! Parses the bytes of a dump file named fileName into list (checked record by record). Returns "" on
//! success, else the refusal naming the file, the record and the field (list is then left empty).
std::string parseDumpedRecords(std::string_view bytes, const std::string& fileName, const DumpRecordLimits& limits,
                               std::vector<Ray>& list);
std::string parseDumpedRecords(std::string_view bytes, const std::string& fileName, const DumpRecordLimits& limits,
                               std::vector<RayGPU>& list);

//! Reads the dump file at path into list, checked against the current run; sets nraytot to its record
//! count. A file that cannot be opened or read, or any refused record, stops the run (status 1).
void readPrimaryDump(const std::string& path, std::vector<Ray>& list);
void readPrimaryDump(const std::string& path, std::vector<RayGPU>& list);

//! The primaries of a list by set-up and pencil beam.
PrimaryShares primarySharesOf(const std::vector<Ray>& list);
PrimaryShares primarySharesOf(const std::vector<RayGPU>& list);
//! "" when the dump (file fileName) holds the primaries the batch plans, share by share; else what each
//! holds. beamName(j) names pencil beam j of the run (its index in the plan when empty).
std::string compareDumpWithBatch(const PrimaryShares& dumped, const PrimaryShares& planned, const std::string& fileName,
                                 int ibatch, const std::function<std::string(int)>& beamName = {});
//! Prints the refusal of a dump in red with what to do and stops the run (status 1).
[[noreturn]] void refusePrimaryDump(const std::string& why);

//! The record of primary.bin (Ray records) whose particle UID is uid, checked against the current run.
//! False when the file holds no such record (a trailing part of a record counts as the end of the file);
//! a file that cannot be opened, or a bad found record, stops the run (status 1).
bool findLoggedPrimary(const std::string& path, int64_t uid, Ray& out);

}  // namespace brix
