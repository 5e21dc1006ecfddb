/*
 * Reads dumped primary lists and logged primaries back and refuses any record that the current run
 * could not track. currentDumpLimits gathers, from the run's particle table, pencil beams, regions
 * and stopping-power tables, what a record may name. checkDumpedRecord tests the fixed head of one
 * record against those limits, and parse splits a byte buffer into records of either Ray kind and
 * checks each one. readDump chains slurpDump, parse and refusePrimaryDump, so a bad file ends the
 * run with status 1. primarySharesOf and compareDumpWithBatch count primaries per set-up and beam,
 * so a caller can compare a dump with the batch it would replace.
 */
#include "beam/primary_dump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "beam/pencil_beams.h"
#include "beam/primary_sampling.h"
#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/material_settings.h"
#include "core/physics_settings.h"
#include "core/primary_counters.h"
#include "geometry/region_manager.h"
#include "input/file_reading.h"
#include "input/input_location.h"
#include "materials/particle_table.h"
#include "input/named_files.h"
#include "materials/stop_pow_manager.h"
#include "materials/stopping_power_table.h"

namespace brix {

namespace {

// An in-voxel coordinate may lie this fraction of the voxel size outside [0, h]: the rounding of the
// location that wrote it.
constexpr float kInVoxelSlack = 1e-3f;
// A direction's length may differ from 1 by this much: the rounding of the single-precision normalisation
// and rotations that wrote it.
constexpr double kUnitLengthSlack = 1e-4;
// A weight may exceed its beam's largest by this fraction: the rounding of N / nprim in single precision.
constexpr double kWeightSlack = 1e-6;

bool finite3(const vec3dRT& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// Default stream formatting gives six significant digits, so 0.0001234567 prints as 0.000123457 in
// messages.
std::string number(double x) {
  std::ostringstream s;
  s << x;
  return s.str();
}

std::string text(const vec3dRT& a) {
  std::ostringstream s;
  s << a.x << " " << a.y << " " << a.z;
  return s.str();
}

// The list is cleared first and filled only after every record passes, so on any refusal the
// caller is left with an empty list. Example with 136-byte records: 272 bytes gives n = 2, while
// 300 bytes leaves 300 % 136 = 28 and is refused.
template <class R>
std::string parse(std::string_view bytes, const std::string& fileName, const DumpRecordLimits& limits,
                  std::vector<R>& list) {
  list.clear();
  constexpr std::size_t kBytes = sizeof(R);
  if (bytes.size() % kBytes != 0)
    return "dump file " + fileName + " holds " + std::to_string(bytes.size()) + " bytes, not a whole number of " +
           std::to_string(kBytes) + "-byte records: it is cut short or not a dump of this kind";
  const std::size_t n = bytes.size() / kBytes;
  if (n == 0)
    return "dump file " + fileName + " holds no record: it is empty (was the batch it was written from empty, or "
           "the dump cut short?)";
  std::vector<R> records(n);
  // The bytes are copied into typed records instead of being read in place, because the string's
  // storage need not be aligned for R.
  if (n > 0) std::memcpy(static_cast<void*>(records.data()), bytes.data(), n * kBytes);
  for (std::size_t i = 0; i < n; ++i) {
    RayGPU_s head;
    // Each record's first sizeof(RayGPU_s) bytes are copied out as its head, so one checker serves
    // both record kinds.
    std::memcpy(static_cast<void*>(&head), static_cast<const void*>(&records[i]), sizeof head);
    const std::string why = checkDumpedRecord(head, limits);
    if (!why.empty())
      return "dump file " + fileName + ", record " + std::to_string(i) + " (counted from 0, of " + std::to_string(n) +
             "): " + why;
  }
  // This is reached only when no record was refused.
  list = std::move(records);
  return "";
}

// The whole file at path; stops the run (status 1) when it cannot be opened or read.
std::string slurpDump(const std::string& path) {
  // A folder of the dump's name opens as a stream too, and reading it throws: refused by name first (a
  // missing dump keeps its own message below).
  if (unreadableFileReason(path) != "does not exist")
    requireNamedFile(keywordRequestName("lUndumpPrimaryList", "true"), path, kExitError,
                     "put there the primary list that a run with lDumpPrimaryList = true wrote");
  // This point is reached for a missing file too, and the failed open below reports it with the
  // keyword that asked for it.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "Error: could not open dump file! (" << path << ")\n"
              << "\tasked for by " << keywordRequestName("lUndumpPrimaryList", "true")
              << ", which tracks the primary list a run with lDumpPrimaryList = true wrote to the working directory\n";
    endProcess(kExitError, true);
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file sets eof and fail but not bad, so only a real read error stops
  // the run here.
  if (in.bad()) {
    std::cout << "Error: could not read all rays from dump file " << path << "\n";
    endProcess(kExitError, true);
  }
  return bytes;
}

template <class R>
void readDump(const std::string& path, std::vector<R>& list) {
  const std::string bytes = slurpDump(path);
  // The limits are computed at call time, so this must run after the particle table, pencil beams,
  // regions and stopping-power tables are set up.
  const std::string why = parseDumpedRecords(bytes, path, currentDumpLimits(), list);
  if (!why.empty()) refusePrimaryDump(why);
  // The run's total ray count becomes the dump's record count.
  nraytot = list.size();
}

template <class R>
PrimaryShares shares(const std::vector<R>& list) {
  PrimaryShares s;
  // Each record counts once, whatever its weight, under the key (set-up, pencil-beam index).
  for (const R& r : list) ++s[{int(r.igeom), int(r.jpb)}];
  return s;
}

// "N primaries: n1 of pencil beam A, n2 of pencil beam B in set-up 1, ..." (the first few shares).
std::string describeShares(const PrimaryShares& s, const std::function<std::string(int)>& beamName) {
  // At most four shares are listed, in the map's ascending (set-up, beam) order. With five shares,
  // the fifth is replaced by ", ... (5 pencil beams in all)".
  constexpr std::size_t kShown = 4;
  uint64_t total = 0;
  bool setups = false;
  for (const auto& [key, n] : s) {
    total += n;
    // Set-up numbers are printed only when some share lies outside set-up 0.
    setups = setups || key.first != 0;
  }
  std::string text = std::to_string(total) + (total == 1 ? " primary" : " primaries");
  std::size_t shown = 0;
  for (const auto& [key, n] : s) {
    if (shown == kShown) {
      text += ", ... (" + std::to_string(s.size()) + " pencil beams in all)";
      break;
    }
    text += std::string(shown == 0 ? ": " : ", ") + std::to_string(n) + " of pencil beam " +
            (beamName ? beamName(key.second) : std::to_string(key.second + 1)) +
            (setups ? " in geometry set-up " + std::to_string(key.first) : std::string());
    ++shown;
  }
  return text;
}

}  // namespace

void refusePrimaryDump(const std::string& why) {
  // Standard output is flushed first so that output written before the refusal appears ahead of
  // it.
  std::cout.flush();
  std::cerr << redcolor << "Error: " << why << "\nThe dump is not used; nothing has been tracked." << normalcolor
            << "\n"
            << std::flush;
  endProcess(kExitError, true);
}

PrimaryShares primarySharesOf(const std::vector<Ray>& list) { return shares(list); }
PrimaryShares primarySharesOf(const std::vector<RayGPU>& list) { return shares(list); }

std::string compareDumpWithBatch(const PrimaryShares& dumped, const PrimaryShares& planned, const std::string& fileName,
                                 int ibatch, const std::function<std::string(int)>& beamName) {
  // Map equality requires the same (set-up, beam) keys with the same counts.
  if (dumped == planned) return "";
  return "dump file " + fileName + " holds " + describeShares(dumped, beamName) + "; batch " +
         std::to_string(ibatch + 1) + " of this run, which it would replace, plans " +
         describeShares(planned, beamName) +
         ".\nThe dump was written for another plan, or for another batch of this one: a run writes the primaries "
         "of its last batch to it. " +
         keywordRequestName("lUndumpPrimaryList", "true") +
         " tracks it in place of each batch of the run, which would deliver other beams or fewer primaries than "
         "the input plans. Replay a dump with the input that wrote it (in one batch: maxPrimaryPerBatch at least "
         "the run's primaries), or write the dump again with lDumpPrimaryList = true.";
}

// Builds the limits from the run's global state. Regions, beams and particles are each read by
// index, so the vectors line up with the indices a record carries.
DumpRecordLimits currentDumpLimits() {
  DumpRecordLimits l;
  l.particles = Npart;
  l.pencilBeams = penbeams_all.size();
  const std::vector<Region>& regions = regManager.regions;
  // The set-up count is taken from the first region and clamped at 0; a run with no regions has no
  // set-up, and then every igeom is refused.
  l.setups = regions.empty() ? 0 : std::max(regions.front().ngeom, 0);
  l.regions.resize(regions.size());
  for (std::size_t u = 0; u < regions.size(); ++u) {
    const Region& R = regions[u];
    l.regions[u].nn = R.nn;
    if (!R.geometries || R.ngeom < l.setups) continue;  // not laid out: no set-up of it can be named
    for (int g = 0; g < l.setups; ++g) l.regions[u].hs.push_back(*R.get_hs(g));
  }
  for (const PencilBeam& b : penbeams_all) {
    // For the bitmap kinds the largest weight is 1, and for the others it is the beam's N.
    l.maxWeight.push_back(b.Xsec == XsecBrix || b.Xsec == XsecKep ? 1.0f : b.N);
    l.drawnEnergy.push_back(highestDrawnEnergy(b));
    l.drawnLowestEnergy.push_back(lowestDrawnEnergy(b));
  }
  const std::size_t np = std::size_t(std::max(Npart, 0));
  l.topEnergy.assign(np, 0.0);
  l.bottomEnergy.assign(np, 0.0);
  l.particleNames.resize(np);
  // A particle the transport carries: one with a row (index 0 has none) and, when energy losses are on,
  // stopping-power tables in every material in use (as particles that plugins push are checked).
  l.transported.assign(np, 1);
  // Every particle starts as transported; the row of kNOPARTICLE is then cleared.
  if (np > 0) l.transported[kNOPARTICLE] = 0;
  // Particles without tables are cleared only when energy losses are tracked and the
  // stopping-power manager lists tracked particles; otherwise all rows other than kNOPARTICLE stay
  // 1.
  if (lTracking_dEdx && !spManager.tracked.empty())
    for (int p = 1; p < Npart; ++p)
      if (!spManager.tracksParticle(p)) l.transported[std::size_t(p)] = 0;
  // The bounds span all materials: the lowest Emin and the highest Emax. For example, Emin 0.1 MeV
  // in one material and 0.05 MeV in another give a bottom of 0.05 MeV.
  for (int p = 0; p < Npart; ++p) {
    l.particleNames[std::size_t(p)] = particleManager.idx2name(p);
    for (int imat = 0; imat < Nmat; ++imat) {
      const SPTable* t = spManager.getTable(imat, p);
      if (t == nullptr || !(t->Emax > 0) || !(t->Emin > 0)) continue;  // none, or the empty table
      double& bottom = l.bottomEnergy[std::size_t(p)];
      // A bottom of 0 means nothing has been set yet, so the first usable table sets it.
      bottom = bottom > 0 ? std::min(bottom, double(t->Emin)) : double(t->Emin);
      l.topEnergy[std::size_t(p)] = std::max(l.topEnergy[std::size_t(p)], double(t->Emax));
    }
  }
  return l;
}

// The checks run in order and the first failure is returned. The index checks come first so that
// later lookups such as limits.regions[r.ireg] stay in range.
std::string checkDumpedRecord(const RayGPU_s& r, const DumpRecordLimits& limits) {
  if (int(r.iray) >= limits.particles)
    return "particle code " + std::to_string(int(r.iray)) + " is not in the particle table (0.." +
           std::to_string(limits.particles - 1) + ")";
  // The value 255 marks a particle that is not located; such a record skips the voxel checks at
  // the end.
  const bool located = r.ireg != 255;
  if (located && std::size_t(r.ireg) >= limits.regions.size())
    return "region index " + std::to_string(r.ireg) + " is not a region of this run (0.." +
           std::to_string(int(limits.regions.size()) - 1) + ", or 255 for a particle not located)";
  if (int(r.igeom) >= limits.setups)
    return "geometry set-up index " + std::to_string(r.igeom) + " is not a set-up of this run (0.." +
           std::to_string(limits.setups - 1) + ")";
  if (std::size_t(r.jpb) >= limits.pencilBeams)
    return "pencil-beam index " + std::to_string(r.jpb) + " is not a pencil beam of this run (0.." +
           std::to_string(long(limits.pencilBeams) - 1) + ")";
  if (!std::isfinite(r.T)) return "energy T is not a finite number";
  if (!finite3(r.v)) return "direction (" + text(r.v) + ") is not finite";
  if (!finite3(r.x)) return "position (" + text(r.x) + ") is not finite";
  if (!std::isfinite(r.wei)) return "weight is not a finite number";
  // A NaN weight has already been refused above, so this catches 0 and negative weights.
  if (!(r.wei > 0)) return "weight " + number(r.wei) + " is not above 0 (a primary's weight is N / nprim of its beam)";
  if (std::size_t(r.jpb) < limits.maxWeight.size()) {
    const double most = limits.maxWeight[r.jpb];
    // For example, with a largest weight of 0.5, weights up to 0.5000005 are accepted.
    if (double(r.wei) > most * (1 + kWeightSlack))
      return "weight " + number(r.wei) + " is above the " + number(most) + " that the generator gives a primary of "
             "pencil beam " + std::to_string(r.jpb) + " at most (N / nprim, or 1 for a bitmap beam)";
  }
  // The generator marks a primary it discarded outside its field with -666: a record it writes, never tracked.
  if (r.T != kRayFinishedT) {
    // A particle code that is past the name table is shown as its number.
    const std::string particle =
        r.iray < limits.particleNames.size() ? limits.particleNames[r.iray] : std::to_string(int(r.iray));
    // What the tracking takes from the record as it is: the particle (its tables in every material) and the
    // random stream (xorshift64, whose state 0 never leaves 0).
    if (r.iray < limits.transported.size() && limits.transported[r.iray] == 0)
      return "particle code " + std::to_string(int(r.iray)) + " (" + particle +
             ") is not a particle this run transports: " +
             (r.iray == 0 ? std::string("it names no particle")
                          : "it has no stopping-power tables in every material of the run") +
             ", and a primary of it would stop the run once tracked";
    // A record carrying the -666 mark skips this check and the energy checks, since it is never
    // tracked, but its direction is still checked.
    if (r.randState == 0)
      return "random state is 0, which the generator never leaves (every draw of the track would give the same "
             "number): the record was not written by a run of brix";
    if (!(r.T > 0))
      return "energy T = " + number(r.T) + " MeV is not above 0: a primary starts with a kinetic energy (-666 marks "
             "one discarded outside its field)";
    // Below the tables lie only the energies the record's beam draws (the run tracks them and dumps them).
    const double lowest = std::size_t(r.jpb) < limits.drawnLowestEnergy.size() ? limits.drawnLowestEnergy[r.jpb]
                                                                                 : HUGE_VAL;
    // An energy below the tables passes only if the beam draws that low; with no entry, lowest is
    // HUGE_VAL and the record is refused. With tables from 1 MeV and a beam drawing down to 0.8
    // MeV, T = 0.9 passes and T = 0.7 is refused.
    if (r.iray < limits.bottomEnergy.size() && limits.bottomEnergy[r.iray] > 0 && r.T < limits.bottomEnergy[r.iray] &&
        !(r.T >= lowest))
      return "energy T = " + number(r.T) + " MeV lies below the stopping-power tables of particle " + particle +
             ", which start at " + number(limits.bottomEnergy[r.iray]) + " MeV" +
             (lowest < limits.bottomEnergy[r.iray] ? ", and below the " + number(lowest) + " MeV pencil beam " +
                                                         std::to_string(r.jpb) + " draws at least"
                                                   : std::string());
    // Above the tables lie only the energies the record's beam draws (the run tracks them and dumps them).
    const double drawn = std::size_t(r.jpb) < limits.drawnEnergy.size() ? limits.drawnEnergy[r.jpb] : 0.0;
    // With no drawn entry, drawn is 0, so any energy above the tables is refused.
    if (r.iray < limits.topEnergy.size() && limits.topEnergy[r.iray] > 0 && r.T > limits.topEnergy[r.iray] &&
        !(r.T <= drawn))
      return "energy T = " + number(r.T) + " MeV lies above the stopping-power tables of particle " +
             particle + ", which end at " + number(limits.topEnergy[r.iray]) + " MeV" +
             (drawn > limits.topEnergy[r.iray] ? ", and above the " + number(drawn) + " MeV pencil beam " +
                                                     std::to_string(r.jpb) + " draws at most"
                                               : std::string());
  }
  // The length is computed in double; (0.6, 0.8, 0) gives exactly 1.
  const double length = std::sqrt(double(r.v.x) * r.v.x + double(r.v.y) * r.v.y + double(r.v.z) * r.v.z);
  if (!(std::fabs(length - 1) <= kUnitLengthSlack))
    return "direction (" + text(r.v) + ") is not of unit length (its length is " + number(length) + ")";
  if (!located) return "";
  const DumpRecordLimits::RegionGrid& g = limits.regions[r.ireg];
  // Only the upper bound of each axis is compared, with each component converted to int.
  if (int(r.currvxl.x) >= g.nn.x || int(r.currvxl.y) >= g.nn.y || int(r.currvxl.z) >= g.nn.z)
    return "voxel index [" + std::to_string(r.currvxl.x) + "," + std::to_string(r.currvxl.y) + "," +
           std::to_string(r.currvxl.z) + "] lies outside the " + std::to_string(g.nn.x) + " x " +
           std::to_string(g.nn.y) + " x " + std::to_string(g.nn.z) + " grid of region " + std::to_string(r.ireg);
  if (std::size_t(r.igeom) >= g.hs.size())
    return "region " + std::to_string(r.ireg) + " has no placement in geometry set-up " + std::to_string(r.igeom);
  const vec3dRT& h = g.hs[r.igeom];
  // With h = 0.2 cm, a coordinate is accepted in [-0.0002, 0.2002].
  for (int k = 0; k < 3; ++k)
    if (r.x[k] < -kInVoxelSlack * h[k] || r.x[k] > (1 + kInVoxelSlack) * h[k])
      return "in-voxel position (" + text(r.x) + ") lies outside its voxel of size (" + text(h) + ")";
  return "";
}

// The two overloads instantiate parse for the two record kinds.
std::string parseDumpedRecords(std::string_view bytes, const std::string& fileName, const DumpRecordLimits& limits,
                               std::vector<Ray>& list) {
  return parse(bytes, fileName, limits, list);
}

std::string parseDumpedRecords(std::string_view bytes, const std::string& fileName, const DumpRecordLimits& limits,
                               std::vector<RayGPU>& list) {
  return parse(bytes, fileName, limits, list);
}

void readPrimaryDump(const std::string& path, std::vector<Ray>& list) { readDump(path, list); }
void readPrimaryDump(const std::string& path, std::vector<RayGPU>& list) { readDump(path, list); }

// The log is scanned from the start, and the first record whose UID matches is the one used.
bool findLoggedPrimary(const std::string& path, int64_t uid, Ray& out) {
  if (unreadableFileReason(path) != "does not exist")  // a missing log keeps its own message below
    requireNamedFile(keywordRequestName("replayUIDFromPrimaryLog", std::to_string(uid)), path, kExitError,
                     "put there the primary log that a run with lWritePrimaryRasterBin = true wrote to out/primary.bin");
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << redcolor << "Error: cannot open " << path << " to replay the primary with UID " << uid << "\n"
              << "\tasked for by " << keywordRequestName("replayUIDFromPrimaryLog", std::to_string(uid))
              << ", which reads the primaries a run with lWritePrimaryRasterBin = true wrote to out/primary.bin"
              << normalcolor << "\n"
              << std::flush;
    endProcess(kExitError, true);
  }
  Ray r;
  // Each pass reads one whole Ray; a short trailing part fails the read and ends the loop as if
  // the end of the file were reached.
  for (std::size_t i = 0; in.read(reinterpret_cast<char*>(&r), sizeof r); ++i) {
    if (r.UID != uid) continue;
    // The found record is converted to its GPU head so that it goes through the same checker as
    // the dumps.
    const std::string why = checkDumpedRecord(toRayGPU(r), currentDumpLimits());
    if (!why.empty())
      refusePrimaryDump("primary log " + path + ", record " + std::to_string(i) + " (counted from 0): " + why);
    out = r;
    return true;
  }
  return false;
}

}  // namespace brix
