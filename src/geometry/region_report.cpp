// The region report (Region::info): identity, placement, voxel grid, transformations, composition and
// the scorers asked for, in detail by the verbosity of the geometry.
#include <cstdint>
#include <cstdio>
#include <iostream>

#include "core/colors.h"
#include "core/verbosity.h"
#include "geometry/region.h"

namespace brix {

namespace {

// Prints the 4 x 4 matrix row by row after two tabs, each entry in signed scientific notation with
// three decimals in a 10-wide field; the 64-byte buffer holds one formatted entry at a time.
void printMatrix(std::ostream& out, const AffineMatrix& m) {
  char buf[64];
  for (int r = 0; r < 4; ++r) {
    out << "\t\t";
    for (int c = 0; c < 4; ++c) {
      std::snprintf(buf, sizeof(buf), "%+10.3e ", m.mat[r][c]);
      out << buf;
    }
    out << "\n";
  }
}

// Prints the n+1 grid node coordinates of one axis in local coordinates. Node j lies at j*h -
// L*pivot, so node 0 is the box's low face. Example: n=4, h=0.5, L=2, pivot 0.5 gives [-1, -0.5,
// 0, 0.5, 1].
void printNodes(std::ostream& out, const char* label, int n, float h, float L, float pivot) {
  out << label;
  auto node = [&](int j) { return float(j) * h - L * pivot; };
  // With more than 10 voxels, only the first five and the last six nodes are printed around "...".
  // For example, n=100 prints nodes 0 to 4, then 95 to 100.
  if (n > 10) {
    for (int j = 0; j <= 4; ++j) out << node(j) << ", ";
    out << "..., ";
    for (int j = n - 5; j <= n; ++j) out << node(j) << (j == n ? "]\n" : ", ");
  } else {
    for (int j = 0; j <= n; ++j) out << node(j) << (j == n ? "]\n" : ", ");
  }
}

// Gives a one-line description per known scorer type. Any other type gets nullptr, which the
// report treats as "leave out".
const char* scorerLine(int type) {
  switch (type) {
    case trackScorer: return "track: particle track density";
    case eDepScorer: return "Edep: deposited energy";
    case doseScorer: return "Dose: deposited dose";
    case dose2waterScorer: return "Dose-to-water: deposited dose in water equivalent approx";
    case LETdScorer: return "LETd: mass weighted LET";
    case countsScorer: return "counts: score 1 every time a particle enters a voxel";
    case trackEndScorer: return "trackEnd: score 1 every time a proton stops in a voxel";
    case activationScorer: return "activation: score unstable isotopes";
    case spectraScorer: return "spectra: score voxel-wise spectra of various quantities";
    default: return nullptr;
  }
}

}  // namespace

// Detail grows with the geometry verbosity Verbose[1]. Level 1 adds type, composition and scorers;
// 2 adds origin and extent; 3 adds pivot, volume, grid and step size; 4 adds ireg, basis, ranges
// and nodes; 5 adds the transformation matrices.
void Region::info(std::ostream& out) const {
  const int V = Verbose[1];
  const vec3dRT& L = bbox.L;
  const vec3dRT& P = bbox.pivot;
  out << "Region: " << greencolor << ID << normalcolor << std::endl;
  if (!name.empty()) out << "\n\tname: " << name << std::endl;
  if (V >= 4) out << "\n\tireg: " << int(ireg) << std::endl << "\n";
  if (V >= 1) {
    out << "\n\ttype: " << type << std::endl;
    if (V >= 2) {
      out << "\tOrigin: " << bbox.frame.O << " cm (global coordinates)\n";
      out << "\tExtent: " << L << " cm\n";
      if (V >= 3) out << "\tPivot: " << P << " (local normal coordinates)\n";
      out << "\n";
    }
    if (V >= 4) {
      const char* dirs[3];
      // The Room (ireg 0) is the global frame, so its basis is labelled as the x, y and z axes and
      // its ranges as global. Every other region is labelled left, up and front.
      if (ireg != 0) {
        out << "\tOrthonormal basis with respect to global frame of reference: \n";
        out << "\t\tLeft  vector: " << bbox.frame.l << "\n";
        out << "\t\tUp    vector: " << bbox.frame.u << "\n";
        out << "\t\tFront vector: " << bbox.frame.f << "\n\n";
        out << "\tExtent in local coordinates: \n";
        dirs[0] = "\t\tLeft  direction: [";
        dirs[1] = "\t\tUp    direction: [";
        dirs[2] = "\t\tFront direction: [";
      } else {
        out << "\tOrthonormal basis: \n";
        out << "\t\tx axis: " << bbox.frame.l << "\n";
        out << "\t\ty axis: " << bbox.frame.u << "\n";
        out << "\t\tz axis: " << bbox.frame.f << "\n\n";
        out << "\tExtent in global coordinates: \n";
        dirs[0] = "\t\tx range: [";
        dirs[1] = "\t\ty range: [";
        dirs[2] = "\t\tz range: [";
      }
      // Along each axis the box runs from -L*pivot to (1-pivot)*L. For example, L=10 with pivot
      // 0.5 gives [-5,5], and pivot 0 gives [0,10].
      for (int k = 0; k < 3; ++k) out << dirs[k] << -L[k] * P[k] << "," << (1 - P[k]) * L[k] << "] cm\n";
      out << "\n";
      if (V >= 5) {
        out << "\tGlobal to Normal coordinates transformation:\n";
        printMatrix(out, global2bbox_norm);
        out << "\n\tNormal to Global coordinates transformation:\n";
        printMatrix(out, bbox_norm2global);
        out << "\n\n";
      }
    }
  }
  if (V >= 3) {
    out << "\tVolume: " << L.x * L.y * L.z << " cm^3\n";
    out << "\tSubdivisions : ";
    // A count of 1 on every axis means the region has no voxel grid. The voxel count is multiplied
    // in 64 bits because the product of three int counts can overflow int.
    if (nn.x == 1 && nn.y == 1 && nn.z == 1) {
      out << "none, i.e. single volume\n";
    } else {
      out << nn << " = " << int64_t(nn.x) * nn.y * nn.z << " voxels\n";
      out << "\tVoxel dimensions: " << hs << " cm  => " << hs.x * hs.y * hs.z << " cm^3\n";
    }
    out << "\n";
    if (V >= 5) {
      out << "\n\tLocal to Global coordinates transformation:\n";
      printMatrix(out, local2global);
      out << "\n\n\n\tGlobal to Local coordinates transformation:\n";
      printMatrix(out, global2local);
      out << "\n\n";
    }
    if (V >= 4) {
      out << "\tLocal grid node coords: \n";
      printNodes(out, "\t  x=[", nn.x, hs.x, L.x, P.x);
      printNodes(out, "\t  y=[", nn.y, hs.y, L.y, P.y);
      printNodes(out, "\t  z=[", nn.z, hs.z, L.z, P.z);
      out << "\n";
    }
    out << "\tMaximum step size : " << maxStepSize << " cm";
    // The tag appears only when maxStepSizeLimited records that the step size was capped by the
    // global limiter.
    if (maxStepSizeLimited) out << magentacolor << "  <== determined by global userStepMaxLimiter" << normalcolor;
    out << std::endl;
    out << "\tMCS lateral displacement: " << (mcsLateralStep ? "ON" : "OFF") << "\n";
  }
  if (V >= 1) {
    out << "\n\tComposition: ";
    if (isHomogeneous)
      out << "region is homogeneous, filled with a single material = " << material;
    else
      out << "region is heterogeneous, i.e. made of several materials ";
    out << std::endl << "\n";
    out << "\tScorers: ";
    bool anyOutput = false;
    // The heading depends on whether any scorer asked for output, so the table is scanned once
    // before any scorer line is printed.
    for (int i = 0; i < scorerManager.nScorers; ++i)
      if (scorerManager.scorers[i].outputRequested) anyOutput = true;
    if (!anyOutput) {
      out << "no scorers requested for this region.\n";
    } else {
      out << "\n";
      for (int i = 0; i < scorerManager.nScorers; ++i) {
        const Scorer& s = scorerManager.scorers[i];
        if (!s.outputRequested) continue;
        const char* line = scorerLine(s.type);
        // A requested scorer of a type without a description is skipped with no line.
        if (!line) continue;
        out << "\t   - " << line;
        if (s.scoreij) out << magentacolor << "   (scoreij requested)" << normalcolor;
        out << "\n";
      }
    }
    out << "\n\n";
  }
}

}  // namespace brix
