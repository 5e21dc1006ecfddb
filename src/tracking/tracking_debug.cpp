/*
 * Diagnostic output of the tracking: console traces of particles whose UID lies in the debug
 * range, point files for plotting tracks, a binary ray dump and a discrete-interaction test. For
 * one track the calls run in this order: beginTrackDebug, then traceStage at each stage of every
 * step, with the trace* helpers called from inside region navigation, then stepDebug after each
 * step and endTrackDebug at the end. The four plotting streams are shared, and
 * updateFilesForPlottingTracks reopens them whenever a track's geometry set-up differs from the
 * last one. testMode_dint writes the test table and halts.
 */
#include "tracking/tracking_debug.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>

#include "beam/pencil_beams.h"
#include "core/colors.h"
#include "core/debug_settings.h"
#include "core/diagnostic_streams.h"
#include "core/fatal_error.h"
#include "core/path_utils.h"
#include "core/physics_settings.h"
#include "core/primary_counters.h"
#include "core/random.h"
#include "core/random_seeds.h"
#include "core/run_paths.h"
#include "core/thread_locks.h"
#include "geometry/region_manager.h"
#include "geometry/voxel_tools.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "records/step.h"
#include "tracking/discrete_interactions.h"
#include "tracking/transport.h"

namespace brix {

namespace {

// Writes space-separated coordinates, one point per line.
void point(std::ostream& out, const vec3dRT& p) { out << p.x << " " << p.y << " " << p.z << "\n"; }

// A step point as the trace prints it: position "," direction "," energy "," voxel, region, element code.
void tracePoint(const tag_phaseSpace& p) {
  std::cout << p.x << "," << p.v << "," << p.T << "," << p.currvxl << " " << int(p.ireg) << " " << int(p.idx) << "\n";
}

// Generation 1 goes to frays; every other generation goes to frays_secondary.
std::ofstream& trackStream(int generation) { return generation == 1 ? frays : frays_secondary; }

}  // namespace

bool isTracedUID(int64_t uid) {
  // Negative UIDs are never traced. The rest are compared unsigned against the inclusive range, so
  // with bounds 10 and 12 exactly UIDs 10, 11 and 12 are traced.
  if (uid < 0) return false;
  const uint64_t u = static_cast<uint64_t>(uid);
  return trackingDebugMinUID <= u && u <= trackingDebugMaxUID;
}

void beginTrackDebug(const Ray& ray) {
  if (ray.randState == 0) {
    // A zero state is a fixed point of the generator: the track's first Gaussian draw would never return.
    fatalError("particle UID " + std::to_string(ray.UID) + " (pencil beam " + std::to_string(ray.jpb) +
               ") has a zero random state and cannot be tracked");
  }
  if (lWriteEachUID) {
    // The per-UID line is written under cout_mutex so that it does not interleave with lines from
    // other tracking threads.
    pthread_mutex_lock(&cout_mutex);
    std::cout << "tracking now (UID,jpb) " << ray.UID << " " << ray.jpb << std::endl;
    pthread_mutex_unlock(&cout_mutex);
  }
  // For a traced UID, prints the ray's start in magenta, then its entry and exit element codes on
  // a plain line.
  if (isTracedUID(ray.UID))
    std::cout << magentacolor << "new ray=" << ray.x << "," << ray.v << "," << ray.T << "," << ray.currvxl << " "
              << int(ray.ireg) << " " << int(ray.idxin) << normalcolor << "\n"
              << int(ray.idxin) << "-" << int(ray.idxout) << "\n";
  if (lplotray) {
    // The files must match the ray's geometry set-up before its first point is written; that first
    // point also goes to finitialPoint.
    updateFilesForPlottingTracks(ray.igeom);
    const vec3dRT p = getGlobalPosition(ray);
    point(trackStream(ray.generation), p);
    point(finitialPoint, p);
  }
}

void traceStage(const Step& step, TraceStage stage, int nstep) {
  const std::string regions =
      "regions for A and B: " + std::to_string(int(step.A.ireg)) + " " + std::to_string(int(step.B.ireg)) + "\n";
  switch (stage) {
    case TraceStage::BeforeAdvance:
      // nstep 0 marks the track's first step, which gets the extra header.
      if (nstep == 0) std::cout << whitecolor << "Initial step: " << normalcolor << "\nstart tracking...\n";
      std::cout << redcolor << "begin new step:" << normalcolor << "\n" << regions << redcolor << "ray B =" << normalcolor;
      tracePoint(step.B);
      break;
    case TraceStage::AfterAdvance:
      std::cout << bluecolor << "ray A =" << normalcolor;
      tracePoint(step.A);
      std::cout << regions << greencolor << "before take step" << normalcolor << "\n" << greencolor << "ray A =" << normalcolor;
      tracePoint(step.A);
      // kNoRegion prints as "none" instead of indexing the region table.
      std::cout << greencolor << "region A = " << normalcolor << cyancolor
                << (step.A.ireg == kNoRegion ? std::string("none") : regManager.regions[step.A.ireg].ID) << normalcolor << "\n";
      break;
    case TraceStage::AfterTakeStep:
      std::cout << greencolor << "after take step" << normalcolor << "\n" << greencolor << "ray B =" << normalcolor;
      tracePoint(step.B);
      // Only the number of secondaries the step produced is printed.
      if (!step.secondaries.empty()) std::cout << "inserisco secondary particles: " << step.secondaries.size() << "\n";
      std::cout << "begin region navigation\n";
      break;
    case TraceStage::AfterNavigation: {
      // Crossings print their lines from inside the navigation (trace* below); a step inside one region
      // prints its voxels here.
      const tag_phaseSpace &A = step.A, &B = step.B;
      // The voxel lines appear only when A and B share a region; each element code is shown both
      // raw and through getVoxelElement.
      if (A.ireg == B.ireg)
        std::cout << "currvxl A,B = " << A.currvxl << "   " << B.currvxl << "\nidx in => idx out: " << int(A.idx) << " "
                  << getVoxelElement(A.idx) << " => " << int(B.idx) << " " << getVoxelElement(B.idx) << "\n";
      std::cout << "end   region navigation\n";
      break;
    }
  }
}

namespace {
// kNoRegion reads as "outside"; any other uid indexes regManager.regions directly.
std::string regionName(int uid) { return uid == kNoRegion ? std::string("outside") : regManager.regions[std::size_t(uid)].ID; }
}  // namespace

// In the stepper frame, prints the voxel, position and direction.
void traceStepperFrame(const char* label, const tag_phaseSpace& p) {
  std::cout << label << p.currvxl << ", " << p.x << ", " << p.v << "\n";
}

// In the global frame, prints only position and direction.
void traceGlobalFrame(const char* label, const tag_phaseSpace& p) { std::cout << label << p.x << "   " << p.v << "\n"; }

// Printed when navigation finds the point leaving its current region.
void traceLeavingRegion(const tag_phaseSpace& p) {
  std::cout << redcolor << "region: GOING OUT!!!" << normalcolor << "\n";
  traceStepperFrame("old reg stepper FoR: ", p);
}

// r is the region held before locating, named through regionName.
void traceBeforeLocate(const tag_phaseSpace& p, int r) {
  traceGlobalFrame("global FoR: ", p);
  std::cout << greencolor << "bfr locate region A = " << normalcolor << cyancolor << regionName(r) << normalcolor << "\n";
}

// Prints the crossing from r into next both as indices and as names, with the step's geometry
// set-up.
void traceNextRegion(int r, int next, int igeom) {
  std::cout << "navigator: stepping out " << r << " into " << next << "\n     i.e.  stepping out " << regionName(r)
            << " into " << regionName(next) << "\nnew reg idx " << next << " --> " << regionName(next)
            << "\nstp.igeom " << igeom << "\n";
}

void traceEnteringRegion(const tag_phaseSpace& p, int r, int c) {
  std::cout << bluecolor << "region: entro nuova region!!!!" << normalcolor << "\nold / new ireg: " << r << " " << c << "\n";
  traceStepperFrame("old reg stepper FoR: ", p);
}

// Printed when a tangent crossing is undone and the step returns to A's region.
void traceCrossingUndone(const Step& step) {
  std::cout << "UID and ancestorUID: " << step.UID << " " << step.ancestorUID
            << "\ntangent crossing!!! => going back to previous region " << regionName(step.A.ireg) << "\n";
}

// c is the candidate region and d its child being tested as a deeper match.
void traceDeeperSearch(int c, int d) {
  std::cout << "entro in " << regionName(c) << " oppure child " << regionName(d) << " >?\n";
}

// Printed when B leaves the outermost region; the final point follows.
void traceOutOfWorld(const tag_phaseSpace& p) {
  std::cout << cyancolor << "out of the room: game over!!!!" << normalcolor << "\n" << greencolor << "ray B =" << normalcolor;
  tracePoint(p);
}

void stepDebug(const Step& step, int nstep) {
  if (isTracedUID(step.UID)) {
    // The count printed is nstep + 1, so the first step reads 1.
    if (step.flags & fFinalStep) std::cout << whitecolor << "Bye from UID " << step.UID << normalcolor << "\n";
    std::cout << redcolor << "nstep = " << nstep + 1 << normalcolor << "\n";
  }
  // Every step adds B's global position to its generation's track file, whether or not the UID is
  // traced.
  if (lplotray) point(trackStream(step.generation), getGlobalPosition_B(step));
}

void endTrackDebug(const Step& step) {
  if (!lplotray) return;
  const vec3dRT p = getGlobalPosition_B(step);
  std::ofstream& out = trackStream(step.generation);
  // The last point is followed by a blank line that closes the track's block in the file, and it
  // is also written to ffinalPoint.
  point(out, p);
  out << "\n";
  point(ffinalPoint, p);
}

void updateFilesForPlottingTracks(int igeom) {
  // The set-up index is cached, so only a change of set-up reopens the files.
  if (igeom == currGeomIdxForPlottingTracks) return;
  currGeomIdxForPlottingTracks = igeom;
  // For set-up 3, the files go to outputDir/geom/geom3/tracks.
  currentGeometryDir = joinPath(outputDir, "geom", "geom" + std::to_string(igeom));
  const std::string dir = joinPath(currentGeometryDir, "tracks");
  mkdir(dir);
  struct Target {
    std::ofstream& stream;
    const char* name;
  };
  const Target targets[] = {{frays, "primary.txt"},
                            {finitialPoint, "initialPoint.txt"},
                            {ffinalPoint, "finalPoint.txt"},
                            {frays_secondary, "secondary.txt"}};
  for (const Target& t : targets) {
    // Each stream is closed and its error flags are cleared before reopening with truncation, so
    // the check below reflects this open alone. Returning to a set-up seen earlier truncates its
    // files again.
    if (t.stream.is_open()) t.stream.close();
    t.stream.clear();
    t.stream.open(joinPath(dir, t.name), std::ios::trunc);
    if (!t.stream) fatalError("cannot write the track file " + joinPath(dir, t.name));
  }
}

bool dumpRay(const Ray& ray) {
  const std::string path = joinPath(outputDir, "raydump");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The Ray is written as its raw sizeof(Ray) bytes, replacing any earlier dump.
  out.write(reinterpret_cast<const char*>(&ray), sizeof(Ray));
  out.close();
  // The stream is checked after close, so a failed write or a failed close are both reported;
  // failure returns false rather than ending the run.
  if (!out) {
    std::cerr << redcolor << "Error: cannot write the particle dump " << path << normalcolor << std::endl;
    return false;
  }
  return true;
}

std::string writeDiscreteInteractionTable() {
  std::cout << magentacolor << "Testing discrete interactions:" << normalcolor << "\n"
            << "Tracking flags [nuc_el,nuc_inel] = [" << (lTracking_nuc_el ? 1 : 0) << ","
            << (lTracking_nuc_inel ? 1 : 0) << "]\n";
  // The projectile is the run's first pencil beam: a beam of the input (its "pb:" lines and blocks, or a
  // user source) when it has one, else the first master, from which the skimmer would make the beams.
  if (penbeams.empty() && pbmasters.empty())
    fatalError("the discrete-interaction test needs a pencil beam (pb) or a pencil-beam master (pbmaster)");
  Region* phantom = getRegion("Phantom");
  if (phantom == nullptr) fatalError("the discrete-interaction test needs a region named \"Phantom\"");
  // Uses the first pencil beam if there is one, else the first master; the check above guarantees
  // that one of the two exists.
  const PencilBeam& beam = penbeams.empty() ? pbmasters.front() : penbeams.front();
  const uint8_t ipart = beam.particle;
  const double T = beam.T;
  // The target material is that of the phantom's element 0.
  const int16_t imat = phantom->getImat(0);
  const std::string path = joinPath(outputDir, "dint_events.txt");
  std::ofstream out(path, std::ios::trunc);
  if (!out) fatalError("cannot write " + path);
  const double mass = PData[ipart].m;
  out << "# Projectile: " << getParticleName(ipart) << " Ekin = " << T << " MeV ";
  // The per-nucleon line is written only for particles with a positive mu.
  if (PData[ipart].mu > 0) out << " = " << T / PData[ipart].m * 931.494028 << " MeV/u";
  out << "\n# Target at rest: ";
  for (const Element& e : matManager.materials[static_cast<std::size_t>(imat)].composition)
    out << e.symbol << " [" << e.w * 100 << "%w] ";
  out << "\n";
  vec3dRT::outMode = 0;
  auto row = [&out](long j, int id, double t, const vec3dRT& v, double m) {
    // Relativistic momentum from kinetic energy t and mass m: for m = 938.272 and t = 100 MeV, p =
    // sqrt(1976.544 * 100) ≈ 444.6 MeV/c.
    const double p = std::sqrt((2 * m + t) * t);
    out << std::setw(10) << j << " " << std::setw(10) << id << " " << std::setw(10) << t << " " << std::setw(10) << v.x
        << " " << std::setw(10) << v.y << " " << std::setw(10) << v.z << " " << std::setw(10) << p * v.x << " "
        << std::setw(10) << p * v.y << " " << std::setw(10) << p * v.z << " \n";
  };
  // Starting from randSeedPB makes the table repeat across runs that use the same seed.
  uint64_t s = randSeedPB;
  Step step;
  const StepTakingPushes pushesAreListed(step);  // what a plugin's event pushes is listed with the event
  for (long j = 0; j < nprim; ++j) {
    // Each event is a fresh ray at the origin of voxel (0,0,0), moving along +z in the phantom
    // with weight 1 and all UIDs equal to j, so events differ only in their random stream.
    Ray r = blankRay();
    r.currvxl = ui3ds{0, 0, 0};
    r.x = vec3dRT(0, 0, 0);
    r.v = vec3dRT(0, 0, 1);
    r.T = T;
    r.nlambda = -1;
    r.wei = 1;
    r.jpb = 0;
    r.igeom = 0;
    r.ireg = phantom->ireg;
    r.idxin = r.idxout = 0;
    r.iray = ipart;
    r.generation = 1;
    r.UID = r.parentUID = r.ancestorUID = j;
    // The event's own stream: one step of the test's stream, complemented (never the stream itself).
    r.randState = ~mylrand(&s);
    step.initWithRay(r, static_cast<uint16_t>(imat));
    step.advance();
    // The step object is reused across events, so secondaries left from the previous event are
    // cleared and each event lists only its own products.
    step.secondaries.clear();
    const float mu = computeTotalMacroscopicXsec(step);
    // The header, including mu, is written once, from the first event.
    if (j == 0) {
      out << "# Mass attenuation coefficient mu/rho = " << mu << " cm^2/g\n#\n";
      const char* titles[] = {"#    event", "ID", "Ekin (MeV)", "v.x", "v.y", "v.z", "p.x (MeV/c)", "p.y", "p.z"};
      for (const char* t : titles) out << std::setw(10) << t << " ";
      out << "\n\n";
    }
    // When mu is not positive, no interaction is drawn and the primary row shows B as advance left
    // it.
    if (mu > 0) takeStep(step);
    // The projectile is listed unless the step ended its track; its momentum uses the projectile's
    // mass.
    if (!(step.flags & fFinalStep)) row(j, particleManager.idx2ID(step.iray), step.B.T, step.B.v, mass);
    // Each secondary is listed with its own mass from PData.
    for (const Ray& sec : step.secondaries)
      row(j, particleManager.idx2ID(sec.iray), sec.T, sec.v, PData[sec.iray].m);
    out << "\n";
  }
  out.close();
  // Checking after close reports write errors as well as open errors.
  if (!out) fatalError("cannot write " + path);
  std::cout << "Num of generated events: " << nprim << "\n"
            << magentacolor << "Discrete interaction events have been written to " << path << normalcolor << "\n";
  return path;
}

void testMode_dint() {
  // The test writes its table and then stops the program through halt instead of running
  // transport.
  writeDiscreteInteractionTable();
  halt();
}

}  // namespace brix
