// The scene dump: the boxes of the active regions as plain text files for a plotting tool (gnuplot
// "sp 'bboxes.txt' w lp" draws them), one new numbered folder per call.
#include <fstream>
#include <iostream>
#include <string>

#include "core/colors.h"
#include "core/path_utils.h"
#include "core/run_paths.h"
#include "geometry/region_manager.h"

namespace brix {

namespace {

int sceneDumpCounter = 0;  //!< dumps written by this process; names the next folder geomN

// The eight corners P0..P7 of the own box: the bottom face (P0..P3) counter-clockwise from the corner
// c0 = O - sum pivot_k L_k axis_k, then the top face (P4..P7) one extent along f above it.
void corners(const Region& r, vec3dRT P[8]) {
  const Box3D& b = r.bbox;
  const vec3dRT& l = b.frame.l;
  const vec3dRT& u = b.frame.u;
  const vec3dRT& f = b.frame.f;
  vec3dRT c0, X, Y, Z;
  for (int k = 0; k < 3; ++k) {
    c0[k] = b.frame.O[k] - b.pivot.x * b.L.x * l[k] - b.pivot.y * b.L.y * u[k] - b.pivot.z * b.L.z * f[k];
    X[k] = b.L.x * l[k];
    Y[k] = b.L.y * u[k];
    Z[k] = b.L.z * f[k];
  }
  for (int k = 0; k < 3; ++k) {
    P[0][k] = c0[k];
    P[1][k] = c0[k] + X[k];
    P[2][k] = c0[k] + X[k] + Y[k];
    P[3][k] = c0[k] + Y[k];
    P[4][k] = c0[k] + Z[k];
    P[5][k] = P[4][k] + X[k];
    P[6][k] = P[4][k] + X[k] + Y[k];
    P[7][k] = P[4][k] + Y[k];
  }
}

// Bottom face, top face and the four side edges as separate polylines (two empty lines end a block).
void writeEdges(std::ostream& out, const vec3dRT P[8]) {
  out << P[0] << "\n" << P[1] << "\n" << P[2] << "\n" << P[3] << "\n" << P[0] << "\n\n\n";
  out << P[4] << "\n" << P[5] << "\n" << P[6] << "\n" << P[7] << "\n" << P[4] << "\n\n\n";
  for (int k = 0; k < 4; ++k) out << P[k] << "\n" << P[k + 4] << "\n\n\n";
}

// A file named after a region ID inside folder D; an ID that could leave the folder is refused.
bool openRegionFile(std::ofstream& out, const std::string& D, const char* prefix, const std::string& id) {
  if (id.find('/') != std::string::npos || id.find('\\') != std::string::npos ||
      id.find("..") != std::string::npos) {
    std::cerr << redcolor << "scene dump: region ID \"" << id
              << "\" holds a path separator or \"..\"; its file " << prefix << "<ID>.txt is not written"
              << normalcolor << "\n";
    return false;
  }
  out.open(joinPath(D, std::string(prefix) + id + ".txt"));
  return true;
}

}  // namespace

std::string RegionManager::writeScene(std::string subfolder) {
  const int mode = vec3dRT::outMode;
  vec3dRT::outMode = 0;
  const std::string D = joinPath(outputDir, subfolder, "geom" + std::to_string(sceneDumpCounter));
  brix::mkdir(D);
  currentGeometryDir = D;

  std::vector<const Region*> shown;  // active regions other than the Room, in list order
  for (std::size_t i = 1; i < regions.size(); ++i)
    if (regions[i].isActive != 0) shown.push_back(&regions[i]);

  // Every file is tried; the first that could not be written is named to the caller.
  std::string failed;
  auto finish = [&](std::ofstream& out, const std::string& path) {
    out.close();
    if (!out && failed.empty()) failed = path;
  };
  {
    std::ofstream out(joinPath(D, "vertices.txt"));
    for (const Region* r : shown) {
      vec3dRT P[8];
      corners(*r, P);
      for (const vec3dRT& p : P) out << p << "\n";
    }
    finish(out, joinPath(D, "vertices.txt"));
  }
  {
    std::ofstream out(joinPath(D, "origin.txt"));
    for (const Region* r : shown) out << r->bbox.frame.O << "\n";
    finish(out, joinPath(D, "origin.txt"));
  }
  {
    std::ofstream out(joinPath(D, "bboxes.txt"));
    out << "# bounding boxes of regions\n# example of visualization with gnuplot:\n# sp 'bboxes.txt' w lp\n";
    for (const Region* r : shown) {
      vec3dRT P[8];
      corners(*r, P);
      writeEdges(out, P);
    }
    finish(out, joinPath(D, "bboxes.txt"));
  }
  for (const Region* r : shown) {
    std::ofstream out;
    if (!openRegionFile(out, D, "bbox_", r->ID)) continue;
    vec3dRT P[8];
    corners(*r, P);
    writeEdges(out, P);
    finish(out, joinPath(D, "bbox_" + r->ID + ".txt"));
  }
  for (const Region& r : regions) {
    if (r.isActive == 0) continue;
    std::ofstream out;
    if (!openRegionFile(out, D, "reg_", r.ID)) continue;
    vec3dRT P[8];
    corners(r, P);
    out << r.ID << "\n" << r.bbox.frame.O << "\n";
    for (const vec3dRT& p : P) out << p << "\n";
    finish(out, joinPath(D, "reg_" + r.ID + ".txt"));
  }
  vec3dRT::outMode = mode;
  ++sceneDumpCounter;
  return failed;
}

}  // namespace brix
