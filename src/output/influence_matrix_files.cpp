/*
 * Builds and writes the influence-matrix files in three steps. Scoringij_openFiles turns every
 * marked region scorer into a ScoringijFile and writes its header. Scoringij_updateInfluenceMatrix
 * harvests each delivered beam's CPU scorer buffer into a sparse column of influenceMatrix and
 * records the beam once in Scoringij_addedPBidx. Scoringij_closeFiles converts every recorded
 * column to the file's quantity and writes it in format 21 or 31. The order matters because the
 * body writers read the columns and beam indices that the harvest filled, and header fields
 * written at open are patched at close.
 */
#include "output/influence_matrix_files.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string>

#include "beam/delivery_manager.h"
#include "beam/pencil_beams.h"
#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/finite_maps.h"
#include "core/gpu_settings.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/physics_settings.h"
#include "core/run_paths.h"
#include "geometry/region_manager.h"
#include "input/input_location.h"
#include "materials/material_manager.h"
#include "output/scorer_accumulator.h"
#include "physics/ionization_detail_manager.h"

namespace brix {

std::vector<ScoringijFile> files_ij;
std::vector<int> Scoringij_addedPBidx;
// Set again to kHeaderCountOffset as each file opens; Scoringij_closeFiles seeks here to patch the
// beam count.
int npbOffset = 80;

namespace {

constexpr double kMeVPerGramToGy = 1.602176462e-10;  // 1 MeV/g in J/kg
constexpr int kHeaderFrameOffset = 28;                // centre of voxel (0,0,0), then the three axes
// 28 plus 48 frame bytes plus the 4-byte component count gives 80.
constexpr int kHeaderCountOffset = 80;

// Beams whose index is already in Scoringij_addedPBidx (a beam delivered again is recorded once).
std::vector<bool>& beamRecorded() {
  // A function-local static is built on first use and shared by every call, so opening and
  // harvesting see the same flags.
  static std::vector<bool> seen;
  return seen;
}

// Harvest scratch, reused from beam to beam: the kept locations and their values.
std::vector<uint32_t>& harvestLocations() {
  // Kept across calls so their capacity is reused; updateInfluenceMatrix_CPU clears them before
  // each scorer.
  static std::vector<uint32_t> v;
  return v;
}
std::vector<float>& harvestValues() {
  static std::vector<float> v;
  return v;
}

// The entries of one influence-matrix file that are not finite (the last guard of core/finite_maps.h): how
// many, and the first one's pencil beam and voxel.
struct ColumnFaults {
  uint64_t entries = 0;
  int32_t firstBeamTag = 0;
  int32_t firstVoxel = 0;
};

// Counts voxels with at least one non-finite value among their K values; only the first such voxel
// of a file sets firstBeamTag and firstVoxel, since later ones find entries already above 0.
void scanColumn(ColumnFaults& c, const std::vector<int32_t>& voxels, const std::vector<float>& values,
                std::size_t K, int32_t beamTag) {
  for (std::size_t p = 0; p < voxels.size(); ++p) {
    bool bad = false;
    for (std::size_t k = 0; k < K; ++k) bad |= !std::isfinite(values[p * K + k]);
    if (!bad) continue;
    if (c.entries == 0) {
      c.firstBeamTag = beamTag;
      c.firstVoxel = voxels[p];
    }
    ++c.entries;
  }
}

// Returns at once when nothing was counted; otherwise turns the first faulty linear index back
// into x, y, z (a negative index shows as voxel 0) for recordNonFiniteMap.
void reportColumnFaults(const ScoringijFile& f, const ColumnFaults& c) {
  if (c.entries == 0) return;
  const Region& r = regManager.regions[static_cast<std::size_t>(f.ireg)];
  const i3d v = voxelIndexOf(uint64_t(c.firstVoxel < 0 ? 0 : c.firstVoxel), r.nn);
  recordNonFiniteMap("the influence matrix " + f.path + " holds non-finite values (NaN or inf) in " +
                     std::to_string(c.entries) + (c.entries == 1 ? " entry" : " entries") +
                     ", the first for pencil beam " + std::to_string(c.firstBeamTag) + " at voxel [" +
                     std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z) + "]");
}

// Callers zero errno before the I/O call, so a reason is appended only when that call set it.
std::string ioReason() { return errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : std::string(); }

[[noreturn]] void writeFailed(const std::string& path) {
  const std::string why = ioReason();
  std::cout.flush();
  std::cerr << redcolor << "could not write influence-matrix file: " << path << why
            << "; the influence matrix of this run is incomplete" << normalcolor << "\n"
            << std::flush;
  haltWithError();
}

// A zero-length write returns before fwrite, so an empty column writes nothing; a short write ends
// the run naming the file.
void put(ScoringijFile& f, const void* p, std::size_t bytes) {
  if (bytes == 0) return;
  errno = 0;
  if (std::fwrite(p, 1, bytes, f.fp) != bytes) writeFailed(f.path);
}

void seekTo(ScoringijFile& f, long offset) {
  errno = 0;
  if (std::fseek(f.fp, offset, SEEK_SET) != 0) writeFailed(f.path);
}

// Bytes 28..75 of the header: the centre of voxel (0,0,0) and the region's axes, from its current frame.
void frameFields(const Region& r, float out[12]) {
  // Twelve floats in header order, first the voxel centre and then the axes l, u, f, each as x, y,
  // z; 4 × 12 bytes = 48, filling bytes 28 to 75.
  const vec3dRT c = r.getFirstVoxelCentre();
  const FoR_s& F = r.bbox.frame;
  const vec3dRT v[4] = {c, F.l, F.u, F.f};
  for (int i = 0; i < 4; ++i) {
    out[3 * i + 0] = v[i].x;
    out[3 * i + 1] = v[i].y;
    out[3 * i + 2] = v[i].z;
  }
}

void writeHeader(ScoringijFile& f, int32_t numBeams) {
  const Region& r = regManager.regions[static_cast<std::size_t>(f.ireg)];
  // The header is built in memory and written with one put; each memcpy places its field at a
  // fixed offset in the host's byte order.
  unsigned char h[kInfluenceMatrixHeaderBytes];
  const int32_t version = static_cast<int32_t>(VERSIONIJ);
  const int32_t n[3] = {r.nn.x, r.nn.y, r.nn.z};
  const float hs[3] = {r.hs.x, r.hs.y, r.hs.z};
  float frame[12];
  frameFields(r, frame);
  // An ncomp below 2 is stored as 1, matching the K the body writers use.
  const int32_t ncomp = f.ncomp < 2 ? 1 : f.ncomp;
  std::memcpy(h + 0, &version, 4);
  std::memcpy(h + 4, n, 12);
  std::memcpy(h + 16, hs, 12);
  std::memcpy(h + kHeaderFrameOffset, frame, 48);
  std::memcpy(h + 76, &ncomp, 4);
  // This is the plan's count at open; Scoringij_closeFiles overwrites it with npbWritten.
  std::memcpy(h + kHeaderCountOffset, &numBeams, 4);
  put(f, h, sizeof h);
}

// A type without a suffix here returns nullptr, which Scoringij_openFiles treats as unsupported.
const char* fileSuffix(int type) {
  switch (type) {
    case trackScorer: return ".Fluence.bin";
    case eDepScorer: return ".Edep.bin";
    case doseScorer: return ".Dose.bin";
    case LETdScorer: return ".LETd.bin";
    case countsScorer: return ".Counts.bin";
    case dose2waterScorer: return ".DoseToWater.bin";
    case trackEndScorer: return ".TrackEnd.bin";
    default: return nullptr;
  }
}

// A file name made from input (region ID, quantity name) stays inside the folder.
void checkFileName(const std::string& name) {
  // Any '/' or any '..' substring is refused, so even a name like 'a..b' stops the run.
  if (name.find('/') == std::string::npos && name.find("..") == std::string::npos) return;
  std::cerr << redcolor << "influence-matrix file name '" << name
            << "' holds a path separator or '..'; region IDs and quantity names must be plain names"
            << normalcolor << "\n"
            << std::flush;
  haltWithError();
}

void addFile(const Region& r, int slot, const std::string& suffix, int ncomp, int icomp) {
  const std::string name = r.ID + suffix;
  checkFileName(name);
  ScoringijFile f;
  f.path = joinPath(outputDir, "scoreij", name);
  f.ireg = r.ireg;
  f.islot = slot;
  f.ncomp = ncomp;
  f.icomp = icomp;
  files_ij.push_back(f);
}

bool isTrackLengthWeighted(const std::string& name) {
  const auto& v = ionizationDetailManager.tlWeightedNames;
  return std::find(v.begin(), v.end(), name) != v.end();
}

// Adds column b into column a (both with increasing location indices); the result replaces a.
void mergeColumns(tag_ZeroSuppressedMap& a, const tag_ZeroSuppressedMap& b) {
  const uint32_t nc = a.ncomp;
  std::vector<uint32_t> V;
  std::vector<float> A;
  V.reserve(std::size_t(a.ni) + b.ni);
  A.reserve((std::size_t(a.ni) + b.ni) * nc);
  uint32_t i = 0, j = 0;
  // This is a two-cursor merge. Equal locations make takeA and takeB both true, so their values
  // are summed and both cursors advance. For example, a {2,5} and b {5,7} give {2,5,7}, with
  // location 5 summed.
  while (i < a.ni || j < b.ni) {
    const bool takeA = j >= b.ni || (i < a.ni && a.Vi[i] <= b.Vi[j]);
    const bool takeB = i >= a.ni || (j < b.ni && b.Vi[j] <= a.Vi[i]);
    V.push_back(takeA ? a.Vi[i] : b.Vi[j]);
    for (uint32_t c = 0; c < nc; ++c)
      A.push_back((takeA ? a.Ai[std::size_t(i) * nc + c] : 0.f) + (takeB ? b.Ai[std::size_t(j) * nc + c] : 0.f));
    if (takeA) ++i;
    if (takeB) ++j;
  }
  // The old arrays of a are freed and replaced; b is left to its owner.
  delete[] a.Vi;
  delete[] a.Ai;
  a.ni = static_cast<uint32_t>(V.size());
  a.Vi = new uint32_t[V.size()];
  a.Ai = new float[A.size()];
  std::copy(V.begin(), V.end(), a.Vi);
  std::copy(A.begin(), A.end(), a.Ai);
}

// influenceMatrix is keyed by region UID, then scorer slot, then pencil-beam index; a miss at any
// level ends the run.
const tag_ZeroSuppressedMap& findColumn(int ireg, int slot, int pencilBeam) {
  auto r = influenceMatrix.find(ireg);
  if (r != influenceMatrix.end()) {
    auto s = r->second.find(slot);
    if (s != r->second.end()) {
      auto c = s->second.find(pencilBeam);
      if (c != s->second.end()) return c->second;
    }
  }
  std::cout << "not found!\n" << std::flush;
  std::cerr << redcolor << "influence-matrix column of pencil beam " << pencilBeam << " (region "
            << regManager.regions[static_cast<std::size_t>(ireg)].ID << ", scorer slot " << slot << ") not found"
            << normalcolor << "\n"
            << std::flush;
  endProcess(kExitErrorMinusOne, true);
}

}  // namespace

void refuseInfluenceMatrixWithVarianceReduction() {
  std::cout.flush();
  std::cerr << redcolor
            << "Variance reduction does not allow ij-scoring: the run asks for variance-reduction iterations "
               "(varianceReduction block) and for influence matrices (lScoringij, a region's scoreij list, or TPS / "
               "pencil-beam mode). An influence matrix needs exactly one pass over the plan; remove one of the "
               "two requests."
            << normalcolor << "\n"
            << std::flush;
  haltWithError();
}

void Scoringij_openFiles() {
  // Checked before anything is opened; the ijFormatVersion input line is quoted when one exists.
  if (VERSIONIJ != 21 && VERSIONIJ != 31) {
    const int line = keywordLine("ijFormatVersion");
    std::cerr << redcolor << "influence matrix file format version " << VERSIONIJ << " not implemented"
              << (line > 0 ? " (ijFormatVersion, " + inputLineName(line) + ")" : std::string()) << "\n"
              << "available versions are: 21 and 31" << normalcolor << "\n"
              << std::flush;
    haltWithError();
  }
  if (lVarianceReduction) refuseInfluenceMatrixWithVarianceReduction();
  files_ij.clear();
  for (const Region& r : regManager.regions) {
    const RegionScorerManager& m = r.scorerManager;
    for (int k = 0; k < m.nScorers; ++k) {
      const Scorer& s = m.scorers[k];
      // Only scorers with both flags get files, in region then slot order, which fixes the order
      // of files_ij.
      if (!s.scoreij || !s.ijoutputRequested) continue;
      if (s.type == alphaBetaScorer || s.type == activationScorer || s.type == spectraScorer) {
        std::cerr << redcolor << "Scoreij for " << scorerNames[s.type] << " (region " << r.ID
                  << ") not implemented yet: please ask if needed!" << normalcolor << "\n"
                  << std::flush;
        endProcess(kExitErrorMinusOne, true);
      }
      if (s.type == ionizationDetailScorer) {
        // One single-value file per component from 1 upward; component 0 is read later as the
        // per-voxel guard, and 'TL' and track-length-weighted names get no file.
        for (int c = 1; c < s.ncomp; ++c) {
          const std::string name = ionizationDetailManager.getComponentName(c);
          if (name == "TL" || isTrackLengthWeighted(name)) continue;
          addFile(r, k, ".ID_g" + name + ".bin", 1, c);
        }
        continue;
      }
      const char* suffix = fileSuffix(s.type);
      if (!suffix) {
        std::cerr << "error: scorerij not implemented yet!\n" << std::flush;
        haltWithError();
      }
      // LETd files keep every component with icomp -1; other quantities use icomp 0.
      addFile(r, k, suffix, s.ncomp, s.type == LETdScorer ? -1 : 0);
    }
  }
  const std::string folder = joinPath(outputDir, "scoreij");
  // The folder is made even when files_ij is empty.
  if (brix::mkdir(folder) != 0) {
    std::cerr << redcolor << "could not create the influence-matrix folder " << folder << normalcolor << "\n"
              << std::flush;
    haltWithError();
  }
  const int32_t numBeams = static_cast<int32_t>(penbeams_all.size());
  for (ScoringijFile& f : files_ij) {
    errno = 0;
    f.fp = std::fopen(f.path.c_str(), "wb");
    if (!f.fp) {
      const std::string why = ioReason();
      std::cerr << redcolor << "could not open file for writing: " << f.path << why << normalcolor << "\n"
                << std::flush;
      endProcess(kExitErrorMinusOne, true);
    }
    f.npbWritten = 0;
    writeHeader(f, numBeams);
    npbOffset = kHeaderCountOffset;
  }
  Scoringij_addedPBidx.clear();
  // One flag per plan beam, all false, so each beam's first delivery is recorded once.
  beamRecorded().assign(penbeams_all.size(), false);
}

void updateInfluenceMatrix_CPU(int buffer, int pencilBeam) {
  std::vector<uint32_t>& keptV = harvestLocations();
  std::vector<float>& keptA = harvestValues();
  for (auto& [ireg, slots] : influenceMatrix) {
    Region& r = regManager.regions[static_cast<std::size_t>(ireg)];
    for (auto& [k, columns] : slots) {
      Scorer& s = r.scorerManager.scorers[k];
      auto acc = scorerAccumulator.find(ireg);
      // Stops before touching memory when the accumulator is missing or the buffer index lies
      // outside 0..nbuff-1.
      if (acc == scorerAccumulator.end() || !acc->second.count(k) || buffer < 0 || buffer >= s.nbuff) {
        std::cerr << redcolor << "influence-matrix harvest: region " << r.ID << " scorer slot " << k
                  << " has no accumulator or no scorer buffer " << buffer << normalcolor << "\n"
                  << std::flush;
        haltWithError();
      }
      tag_DenseMap& A = acc->second[k];
      const uint32_t nc = A.ncomp;
      // A.Ai is indexed l * nc + c with the buffer's l and c, so both sizes must agree.
      if (uint64_t(A.ni) != s.numLocations() || nc != uint32_t(s.ncomp)) {
        std::cerr << redcolor << "influence-matrix harvest: the accumulator of region " << r.ID << " scorer slot " << k
                  << " does not match its scorer" << normalcolor << "\n"
                  << std::flush;
        haltWithError();
      }
      // One pass over the buffer in place: keep every location with a non-zero component, add it into the
      // accumulator and zero it. Locations left behind are zero already, so the buffer ends all zero.
      double* buf = s.base + uint64_t(buffer) * s.buffStride;
      keptV.clear();
      keptA.clear();
      for (uint32_t l = 0; l < A.ni; ++l) {
        // Location l starts at l * stride in the buffer; its components follow one another.
        double* v = buf + uint64_t(l) * s.stride;
        bool any = false;
        for (uint32_t c = 0; c < nc; ++c) any = any || v[c] != 0.0;  // a NaN counts as not equal to 0
        if (!any) continue;
        keptV.push_back(l);
        for (uint32_t c = 0; c < nc; ++c) {
          A.Ai[std::size_t(l) * nc + c] += v[c];
          keptA.push_back(static_cast<float>(v[c]));
          v[c] = 0.0;
        }
      }
      // A beam with no non-zero location still gets a column with ni 0, so findColumn later finds
      // it.
      tag_ZeroSuppressedMap col;
      col.ni = static_cast<uint32_t>(keptV.size());
      col.ncomp = nc;
      col.Vi = new uint32_t[keptV.size()];
      col.Ai = new float[keptA.size()];
      std::copy(keptV.begin(), keptV.end(), col.Vi);
      std::copy(keptA.begin(), keptA.end(), col.Ai);
      auto old = columns.find(pencilBeam);
      // A first harvest stores the new arrays; a repeat merges into the stored column and frees
      // the temporary arrays, whose values mergeColumns has copied.
      if (old == columns.end()) {
        columns[pencilBeam] = col;
      } else {
        mergeColumns(old->second, col);
        delete[] col.Vi;
        delete[] col.Ai;
      }
      s.resetFlags(buffer);
    }
  }
}

void Scoringij_updateInfluenceMatrix(int batch) {
  // An out-of-range batch is ignored.
  if (batch < 0 || batch >= static_cast<int>(deliveryManager.batches.size())) return;
  std::vector<bool>& seen = beamRecorded();
  // The flags grow if the beam list grew after opening; new beams start unrecorded.
  if (seen.size() < penbeams_all.size()) seen.resize(penbeams_all.size(), false);
  for (const DeliveryPhaseElement* e : deliveryManager.batches[static_cast<std::size_t>(batch)]) {
    // Buffers are harvested here only without GPU devices, and a negative ibuff uses buffer 0; the
    // beam is recorded either way.
    if (numGPUDevAvail == 0) updateInfluenceMatrix_CPU(e->ibuff < 0 ? 0 : e->ibuff, e->isource);
    const std::size_t b = static_cast<std::size_t>(e->isource);
    if (b >= seen.size()) seen.resize(b + 1, false);
    // Keeps first-delivery order: deliveries 4, 2, 4 give {4, 2}.
    if (!seen[b]) Scoringij_addedPBidx.push_back(e->isource);
    seen[b] = true;
  }
}

void influenceColumnValues(const ScoringijFile& f, int pencilBeam, std::vector<int32_t>& voxels,
                           std::vector<float>& values) {
  const Region& r = regManager.regions[static_cast<std::size_t>(f.ireg)];
  const Scorer& s = r.scorerManager.scorers[f.islot];
  // Dose, and dose to water without a component of its own, are the deposit's columns over the mass.
  const bool derivedDoseToWater = s.type == dose2waterScorer && s.ncomp == 0;
  const bool fromEdep = s.type == eDepScorer || s.type == doseScorer || derivedDoseToWater;
  // Dose-like quantities read the eDep scorer's column; if it is missing, findColumn ends the run.
  const int dataSlot = fromEdep ? r.scorerManager.findScorer(eDepScorer) : f.islot;
  const tag_ZeroSuppressedMap& col = findColumn(f.ireg, dataSlot, pencilBeam);
  const Scorer& data = r.scorerManager.scorers[dataSlot];
  const uint32_t n = col.ni;
  const uint32_t nc = col.ncomp;
  const std::size_t K = static_cast<std::size_t>(f.ncomp < 1 ? 1 : f.ncomp);
  voxels.resize(n);
  for (uint32_t p = 0; p < n; ++p)
    voxels[p] = static_cast<int32_t>(data.kind == 1 ? uint32_t(r.maskedVoxelIndex[col.Vi[p]]) : col.Vi[p]);
  values.assign(n * K, 0.f);
  const float V = r.hs.x * r.hs.y * r.hs.z;
  // g turns MeV per voxel into Gy times density. For a 0.2 cm cube, V = 0.008 cm3, so 1 MeV at rho
  // 1 gives 1.602e-10 / 0.008 ≈ 2.0e-8 Gy.
  const float g = static_cast<float>(kMeVPerGramToGy / double(V));
  auto first = [&](uint32_t p) { return col.Ai[std::size_t(p) * nc]; };
  switch (s.type) {
    case trackScorer:
      // Track length over voxel volume gives fluence in 1/cm2.
      for (uint32_t p = 0; p < n; ++p) values[p * K] = first(p) / V;
      break;
    case eDepScorer:
    case countsScorer:
    case trackEndScorer:
      for (uint32_t p = 0; p < n; ++p) values[p * K] = first(p);
      break;
    case doseScorer:
    case dose2waterScorer:
      for (uint32_t p = 0; p < n; ++p) {
        const std::size_t v = static_cast<std::size_t>(voxels[p]);
        const float rho = r.getRho(v);
        // A density that is not positive gives 0 instead of a division; derived dose to water is
        // further divided by the material's RMSP, again 0 when that is not positive.
        float d = rho > 0 ? first(p) * g / rho : 0.f;
        if (derivedDoseToWater) {
          const float rmsp = matManager.getMat_RMSP(r.getImat(v));
          d = rmsp > 0 ? d / rmsp : 0.f;
        }
        values[p * K] = d;
      }
      break;
    case LETdScorer:
      for (uint32_t p = 0; p < n; ++p)
        for (std::size_t c = 0; c < K && c < nc; ++c) values[p * K + c] = col.Ai[std::size_t(p) * nc + c];
      break;
    case ionizationDetailScorer:
      for (uint32_t p = 0; p < n; ++p) {
        const float rho = r.getRho(static_cast<std::size_t>(voxels[p]));
        const float tl = col.Ai[std::size_t(p) * nc];
        const float q = f.icomp >= 0 && uint32_t(f.icomp) < nc ? col.Ai[std::size_t(p) * nc + f.icomp] : 0.f;
        // K is 1 here; the selected component is divided by the voxel mass V * rho, and is 0 where
        // the first component or the density is not positive.
        values[p] = tl > 0 && rho > 0 ? q / (V * rho) : 0.f;
      }
      break;
    default:
      std::cerr << "error: scorerij not implemented yet!\n" << std::flush;
      haltWithError();
  }
  if (r.lWriteIJPerPrim) {
    const float N = penbeams_all[static_cast<std::size_t>(pencilBeam)].N;
    // Every value of every component is divided by the beam's particle count.
    for (float& v : values) v /= N;
  }
}

// Writes one record per file and recorded beam, in delivery order: {pbtag, n}, the voxels, then
// n*K values. Faults are reported once per file after its last record.
void addToFiles_v2() {
  std::vector<int32_t> voxels;
  std::vector<float> values;
  for (ScoringijFile& f : files_ij) {
    ColumnFaults faults;
    const std::size_t K = static_cast<std::size_t>(f.ncomp < 1 ? 1 : f.ncomp);
    for (int b : Scoringij_addedPBidx) {
      influenceColumnValues(f, b, voxels, values);
      const int32_t head[2] = {penbeams_all[static_cast<std::size_t>(b)].pbtag, static_cast<int32_t>(voxels.size())};
      scanColumn(faults, voxels, values, K, head[0]);
      put(f, head, sizeof head);
      ++f.npbWritten;
      put(f, voxels.data(), voxels.size() * sizeof(int32_t));
      put(f, values.data(), values.size() * sizeof(float));
    }
    reportColumnFaults(f, faults);
  }
}

void addToFiles_v3() {
  std::vector<int32_t> voxels;
  std::vector<float> values;
  for (ScoringijFile& f : files_ij) {
    // Format 31 has one PBinfoV30 slot per plan beam, so every plan beam must have been recorded.
    if (Scoringij_addedPBidx.size() != penbeams_all.size()) {
      std::cerr << redcolor << "error in logic of version 3.0 ij-format\n"
                << "src/outputij : hereafter it is assumed that the number of scored PBs is equal to the total "
                   "number of defined PBs\n"
                << normalcolor << "\n"
                << std::flush;
      haltWithError();
    }
    const std::size_t K = static_cast<std::size_t>(f.ncomp < 1 ? 1 : f.ncomp);
    std::vector<PBinfoV30> info(penbeams_all.size(), PBinfoV30{0, 0, 0});
    std::vector<std::vector<int32_t>> beams(K);
    std::vector<std::vector<uint32_t>> vox(K);
    std::vector<std::vector<float>> vals(K);
    ColumnFaults faults;
    for (int b : Scoringij_addedPBidx) {
      influenceColumnValues(f, b, voxels, values);
      const int32_t tag = penbeams_all[static_cast<std::size_t>(b)].pbtag;
      scanColumn(faults, voxels, values, K, tag);
      // The tag is split by 1000000: tag 3000012 gives field 3, beam 12.
      info[static_cast<std::size_t>(b)] = PBinfoV30{b, tag / 1000000, tag % 1000000};
      ++f.npbWritten;
      // Entries are transposed into one list per component, in beam then voxel order, and the
      // whole body is held in memory until written.
      for (std::size_t p = 0; p < voxels.size(); ++p)
        for (std::size_t k = 0; k < K; ++k) {
          beams[k].push_back(b);
          vox[k].push_back(static_cast<uint32_t>(voxels[p]));
          vals[k].push_back(values[p * K + k]);
        }
    }
    // Written in this order: the info table, the K counts, then each component's beam, voxel and
    // value arrays.
    put(f, info.data(), info.size() * sizeof(PBinfoV30));
    for (std::size_t k = 0; k < K; ++k) {
      const uint32_t count = static_cast<uint32_t>(beams[k].size());
      put(f, &count, sizeof count);
    }
    for (std::size_t k = 0; k < K; ++k) {
      put(f, beams[k].data(), beams[k].size() * sizeof(int32_t));
      put(f, vox[k].data(), vox[k].size() * sizeof(uint32_t));
      put(f, vals[k].data(), vals[k].size() * sizeof(float));
    }
    reportColumnFaults(f, faults);
  }
}

void Scoringij_closeFiles() {
  if (VERSIONIJ == 31)
    addToFiles_v3();
  else
    addToFiles_v2();
  for (ScoringijFile& f : files_ij) {
    // Files with a null pointer are skipped.
    if (!f.fp) continue;
    float frame[12];
    frameFields(regManager.regions[static_cast<std::size_t>(f.ireg)], frame);
    // The frame is rewritten from the region's current frame, replacing what was written at open.
    seekTo(f, kHeaderFrameOffset);
    put(f, frame, sizeof frame);
    // Seeks back to byte 80 and replaces the plan's beam count with the records actually written.
    seekTo(f, npbOffset);
    const int32_t count = f.npbWritten;
    put(f, &count, sizeof count);
    errno = 0;
    const int rc = std::fclose(f.fp);
    // The pointer is cleared before the result is checked, so no closed stream stays in files_ij.
    f.fp = nullptr;
    if (rc != 0) writeFailed(f.path);
  }
}

}  // namespace brix
