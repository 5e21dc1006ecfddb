/*
 * Prints a step's diagnostic report. printStepInfo writes header lines for the particle, its
 * identifiers, the region, material, voxel and density at A, the geometry set-up and the path
 * length, then printPoint adds one line each for points A and B. The one-argument form sends the
 * same report to standard output.
 */
#include "tracking/step.h"

#include <iostream>

namespace brix {

namespace {

void printPoint(std::ostream& out, const char* name, const tag_phaseSpace& p) {
  out << "  " << name << ": x " << p.x << " v " << p.v << " T " << p.T << " MeV, region " << int(p.ireg)
      << ", element " << int(p.idx) << ", voxel " << p.currvxl << "\n";
}

}  // namespace

void printStepInfo(const Step& step, std::ostream& out) {
  out << "Step info:\n";
  out << "  particle " << int(step.iray) << ", generation " << int(step.generation) << "\n";
  out << "  UID " << step.UID << ", parentUID " << step.parentUID << ", ancestorUID " << step.ancestorUID
      << "\n";
  out << "  region " << int(step.A.ireg) << ", material " << step.imatA << ", voxel " << step.A.currvxl
      << ", density " << step.rho << " g/cm3\n";
  out << "  geometry setup " << step.igeom << ", path length " << step.pathLength << " cm\n";
  printPoint(out, "A", step.A);
  printPoint(out, "B", step.B);
}

void printStepInfo(const Step& step) { printStepInfo(step, std::cout); }

}  // namespace brix
