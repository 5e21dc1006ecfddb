// The optimiser's window onto the pencil beams: each beam's fluence and the influence column that the
// tracking pass of the optimise-only mode stores in its sparse voxel list (CT voxel indices and dose per
// unit fluence).
#include <algorithm>
#include <cstddef>
#include <iostream>

#include "beam/pencil_beams.h"
#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/output_switches.h"
#include "geometry/region_manager.h"
#include "output/influence_matrix_files.h"
#include "radiobiology/optimizer.h"

namespace brix {

namespace {

Region& optimizerRegion() {
  Region* r = getRegion(std::string("Phantom"));
  if (r == nullptr) {
    std::cout.flush();
    std::cerr << redcolor
              << "Error: the optimise-only mode fits the dose on the voxel grid of the region Phantom, which "
                 "also carries the regions of interest; the input defines no region Phantom"
              << normalcolor << "\n"
              << std::flush;
    haltWithError();
  }
  return *r;
}

}  // namespace

OptimizerBeams collectPencilBeamColumns() {
  OptimizerBeams beams;
  beams.fluence.reserve(penbeams.size());
  beams.columns.reserve(penbeams.size());
  for (const PencilBeam& pb : penbeams) {
    beams.fluence.push_back(double(pb.N));
    // A count larger than either list is cut to what the lists hold.
    const std::size_t n = std::min({std::size_t(std::max(pb.numVoxels, 0)), pb.voxelIndices.size(),
                                    pb.voxelValues.size()});
    beams.columns.push_back(InfluenceColumn{int(n), pb.voxelIndices.data(), pb.voxelValues.data()});
  }
  return beams;
}

void setPencilBeamFluence(std::size_t j, float fluence) {
  if (j < penbeams.size()) penbeams[j].N = fluence;
}

void requestOptimizerColumns() {
  RegionScorerManager& m = optimizerRegion().scorerManager;
  // The dose map derives from the energy-deposit scorer: both are marked, as a "scoreij" list marks them,
  // but no influence-matrix file is asked for.
  const int dose = m.addScorer(doseScorer, 0);
  const int edep = m.addScorer(eDepScorer, 1);
  if (dose < 0 || edep < 0) {
    std::cout.flush();
    std::cerr << redcolor << "Error: the region Phantom has no free scorer slot for the dose of the optimise-only mode"
              << normalcolor << "\n"
              << std::flush;
    haltWithError();
  }
  m.scorers[dose].scoreij = true;
  m.scorers[edep].scoreij = true;
  lScoringij = true;
}

void storeOptimizerColumns() {
  Region& r = optimizerRegion();
  ScoringijFile f;  // read only: which region and quantity (the dose), no file behind it
  f.ireg = r.ireg;
  f.islot = r.scorerManager.findScorer(doseScorer);
  f.ncomp = 1;
  std::vector<int32_t> voxels;
  std::vector<float> values;
  for (PencilBeam& pb : penbeams) {
    pb.voxelIndices.clear();
    pb.voxelValues.clear();
    pb.numVoxels = 0;
  }
  for (int b : Scoringij_addedPBidx) {
    if (b < 0 || std::size_t(b) >= penbeams.size()) continue;
    influenceColumnValues(f, b, voxels, values);
    PencilBeam& pb = penbeams[std::size_t(b)];
    // Per unit fluence: the values come per particle already when the region asks for that (the default).
    const double perN = r.lWriteIJPerPrim ? 1.0 : (pb.N != 0 ? 1.0 / double(pb.N) : 0.0);
    pb.voxelIndices.assign(voxels.begin(), voxels.end());
    pb.voxelValues.resize(values.size());
    for (std::size_t p = 0; p < values.size(); ++p) pb.voxelValues[p] = double(values[p]) * perN;
    pb.numVoxels = static_cast<int32_t>(voxels.size());
  }
}

std::vector<double> pencilBeamColumnDose(std::size_t numVoxels) {
  std::vector<double> dose(numVoxels, 0.0);
  for (const PencilBeam& pb : penbeams) {
    const std::size_t n = std::min({std::size_t(std::max(pb.numVoxels, 0)), pb.voxelIndices.size(),
                                    pb.voxelValues.size()});
    for (std::size_t p = 0; p < n; ++p)
      if (pb.voxelIndices[p] < numVoxels) dose[pb.voxelIndices[p]] += double(pb.N) * pb.voxelValues[p];
  }
  return dose;
}

}  // namespace brix
