/* A C host that calls the embedding interface wrongly, as a new user would, one bad call after another in
 * one process: each must return its documented code and change nothing that the interface shows, and the
 * process must survive every one of them, and the particles it places exactly on the region's faces.
 * Between the groups, and at the end, a valid run of 100 MeV protons into water must still give the Bragg
 * peak where PSTAR's range says. It prints only "all checks passed" (or the failed checks). Arguments: the
 * installation directory (holding libBrix.data and the event libraries); it runs in a scratch working
 * directory. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "brix_embedding.h"
#include "host_checks.h"

/* PSTAR (NIST) CSDA range of 100 MeV protons in water [g/cm2]; water's density is 1 g/cm3. */
#define CSDA_RANGE_100MEV 7.718
/* PSTAR CSDA range of 200 MeV protons in water [g/cm2]. */
#define CSDA_RANGE_200MEV 25.96
#define LAYER 0.1 /* depth of a scoring layer [cm] */
#define NLAYERS 120
#define NPRIMARIES 500
#define PROTON 2212
#define CARBON 1000060120

static int water = -1, region = -1, beam = -1;

/* The distal 80 % depth [cm] of a deposit over the region's layers (host_checks.h). */
static double distal80(const float* e) { return distal80Depth(e, NLAYERS, LAYER); }

/* A water region 10 x 10 x 12 cm of 120 layers from z = 0 with a dose scorer, and one beam. */
static void setUpWater(void) {
  water = brixMaterial_index("water");
  region = brixAddRegion("Water");
  const float L[3] = {10, 10, 12}, pivot[3] = {0.5f, 0.5f, 0};
  const int voxels[3] = {1, 1, NLAYERS};
  CHECK(water >= 0 && region == 1);
  CHECK(brixSetRegion_extent(region, L) == 0 && brixSetRegion_pivot(region, pivot) == 0);
  CHECK(brixSetRegion_voxels(region, voxels) == 0 && brixSetRegion_material(region, water) == 0);
  CHECK(brixAddScorer(region, 2) == 1); /* the energy deposit in slot 0, the dose in slot 1 */
  beam = brixAddBeam(0);
  const float O[3] = {0, 0, -1}, f[3] = {0, 0, 1}, u[3] = {0, 1, 0};
  CHECK(beam == 0 && brixSetBeam_FoR(beam, O, f, u, NULL, 0) == 0);
}

/* Tracks n particles of one type and kinetic energy [MeV] along +z into the region and returns the
 * distal 80 % depth of the deposit (-1 when the run failed), the deposit left in edep. */
static double run(int pdg, float T, int n, float* edep) {
  static float rays[NPRIMARIES * 7];
  fillRays(rays, n, T);
  if (brixResetRays() != 0 || brixAddRays(pdg, n, rays) != 0) return -1;
  if (brixScorer_reset(region, 0) != 0 || brixTrackRays(0, -1) != 0) return -1;
  if (brixScorer_evaluate(region, 0) != 0 || brixGetScorer_buffer(region, 0, edep) != 0) return -1;
  return distal80(edep);
}

/* The valid run: 100 MeV protons; the distal 80 % point is the mean range, within 1 % of PSTAR's CSDA
 * range (0.08 cm, under one layer; with 500 primaries it scatters by about 0.005 cm). */
static int braggPeakIsRight(void) {
  static float edep[NLAYERS];
  const double r80 = run(PROTON, 100, NPRIMARIES, edep);
  const int ok = fabs(r80 - CSDA_RANGE_100MEV) <= 0.01 * CSDA_RANGE_100MEV;
  if (!ok) printf("R80 of 100 MeV protons: %g cm\n", r80);
  return ok;
}

/* One 100 MeV proton on each face of the water region (x and y from -5 to 5, z from 0 to 12), off the
 * face's centre, moving out through it: each leaves the region at once. Tracking returns 0 and nothing is
 * deposited in the region (1 when so). */
static int facesLeftAtOnce(void) {
  static const float faces[6][7] = {{-5, 1.3f, 4.7f, -1, 0, 0, 100}, {5, 1.3f, 4.7f, 1, 0, 0, 100},
                                    {0.6f, -5, 4.7f, 0, -1, 0, 100}, {0.6f, 5, 4.7f, 0, 1, 0, 100},
                                    {0.6f, 1.3f, 0, 0, 0, -1, 100},  {0.6f, 1.3f, 12, 0, 0, 1, 100}};
  static float edep[NLAYERS];
  if (brixResetRays() != 0 || brixAddRays(PROTON, 6, &faces[0][0]) != 0) return 0;
  if (brixScorer_reset(region, 0) != 0 || brixTrackRays(0, -1) != 0) return 0;
  if (brixScorer_evaluate(region, 0) != 0 || brixGetScorer_buffer(region, 0, edep) != 0) return 0;
  for (int k = 0; k < NLAYERS; ++k)
    if (edep[k] != 0) return 0;
  return 1;
}

/* What the interface shows of its state: counts, the water region's placement and grid, the beam. */
typedef struct {
  int regions, materials, beams, rays, beamRays, threads;
  float L[3], O[3], pivot[3], f[3], u[3], l[3], beamO[3], beamF[3];
  int voxels[3], parent;
} Snapshot;

static void snapshot(Snapshot* s) {
  memset(s, 0, sizeof *s);
  s->regions = brix_NumRegions();
  s->materials = brix_NumMaterials();
  s->beams = brix_NumBeams();
  s->rays = brixGetNumRays();
  s->beamRays = brixGetBeam_numRays(beam);
  s->threads = brixGetPThreads();
  brixGetRegion_extent(region, s->L);
  brixGetRegion_FoR(region, s->O, s->f, s->u, s->l, 0);
  brixGetRegion_pivot(region, s->pivot);
  brixGetRegion_voxels(region, s->voxels);
  s->parent = brixGetRegion_parent(region);
  brixGetBeam_FoR(beam, s->beamO, s->beamF, NULL, NULL, 0);
}

/* ---- the bad calls: each with the code it must return ---- */

typedef struct {
  const char* what;
  int (*call)(void);
  int code;
} BadCall;

static const float kZero[3] = {0, 0, 0}, kTiny[3] = {1e-30f, 0, 0}, kNan[3] = {NAN, 0, 1},
                   kInf[3] = {0, INFINITY, 0}, kUp[3] = {0, 1, 0}, kFront[3] = {0, 0, 1}, kOrigin[3] = {0, 0, 0};

/* One particle of 100 MeV along +z, with one float replaced. */
static int addOne(int pdg, int index, float value) {
  float p[7] = {0, 0, -1, 0, 0, 1, 100};
  if (index >= 0) p[index] = value;
  return brixAddRays(pdg, 1, p);
}
static int nanEnergy(void) { return addOne(PROTON, 6, NAN); }
static int infEnergy(void) { return addOne(PROTON, 6, INFINITY); }
static int negativeEnergy(void) { return addOne(PROTON, 6, -1); }
static int nanPosition(void) { return addOne(PROTON, 0, NAN); }
static int nanDirection(void) { return addOne(PROTON, 4, NAN); }
static int infDirection(void) { return addOne(PROTON, 5, INFINITY); }
static int nullDirection(void) { return addOne(PROTON, 5, 0); }
static int ghostCode(void) { return addOne(0, -1, 0); }
static int electronCode(void) { return addOne(11, -1, 0); }
static int positronCode(void) { return addOne(-11, -1, 0); }
static int photonCode(void) { return addOne(22, -1, 0); } /* nothing of the engine acts on photons */
static int photonBeam(void) { return brixSetBeam_particle(beam, 22); }
static int photonCheck(void) {
  const float p[7] = {0, 0, -1, 0, 0, 1, 100};
  return brixCheckRays(22, 1, p);
}
static int unknownCode(void) { return addOne(999999, -1, 0); }
static int beamNanEnergy(void) {
  const float p[7] = {0, 0, 0, 0, 0, 1, NAN};
  return brixAddBeam_rays(beam, PROTON, 1, p);
}
static int checkNanEnergy(void) {
  const float p[7] = {0, 0, 0, 0, 0, 1, NAN};
  return brixCheckRays(PROTON, 1, p);
}
static int tinyExtent(void) {
  const float L[3] = {1e-39f, 1e-39f, 1e-39f};
  return brixSetRegion_extent(region, L);
}
static int nanExtent(void) { return brixSetRegion_extent(region, kNan); }
static int infOrigin(void) { return brixSetRegion_origin(region, kInf); }
static int tinyLayers(void) {
  const float L[3] = {10, 10, 1e-37f}; /* 120 layers of 8e-40 cm: below the smallest normal float */
  return brixSetRegion_extent(region, L);
}
static int submicronLayers(void) {
  const float L[3] = {10, 10,
                      1e-4f}; /* 120 layers of 8e-7 cm: below the 1e-5 cm the transport steps through */
  return brixSetRegion_extent(region, L);
}
static int regionZeroAxis(void) { return brixSetRegion_FoR(region, kOrigin, kZero, kUp, NULL, 0); }
static int regionTinyAxis(void) { return brixSetRegion_FoR(region, kOrigin, kTiny, kUp, NULL, 0); }
static int regionNanAxis(void) { return brixSetRegion_FoR(region, kOrigin, kFront, kNan, NULL, 0); }
static int regionInfOrigin(void) { return brixSetRegion_FoR(region, kInf, kFront, kUp, NULL, 0); }
static int beamZeroAxis(void) { return brixSetBeam_FoR(beam, kOrigin, kZero, kUp, NULL, 0); }
static int beamTinyAxis(void) { return brixSetBeam_FoR(beam, kOrigin, kFront, kTiny, NULL, 0); }
static int beamInfAxis(void) { return brixSetBeam_FoR(beam, kOrigin, kInf, kUp, NULL, 0); }
static int beamNanOrigin(void) { return brixSetBeam_FoR(beam, kNan, kFront, kUp, NULL, 0); }
static int activationScorer(void) { return brixAddScorer(region, 6); }
static int ionizationDetailScorer(void) { return brixAddScorer(region, 10); }
static int spectraScorer(void) { return brixAddScorer(region, 8); } /* no call sets its quantity and bins */
static int sameRegionName(void) { return brixAddRegion("WATER"); }
static int negativeBeamCount(void) { return brixSetBeam_numRays(beam, -5); }
static int nullPointer(void) { return brixGetRegion_extent(region, NULL); }

static const BadCall kBadCalls[] = {
    {"NaN energy", nanEnergy, -50},
    {"infinite energy", infEnergy, -50},
    {"negative energy", negativeEnergy, -50},
    {"NaN position", nanPosition, -50},
    {"NaN direction", nanDirection, -50},
    {"infinite direction", infDirection, -50},
    {"null direction", nullDirection, -50},
    {"particle code 0", ghostCode, -1},
    {"particle code 11", electronCode, -1},
    {"particle code -11", positronCode, -1},
    {"particle code 22", photonCode, -1},
    {"beam particle code 22", photonBeam, -1},
    {"brixCheckRays of particle code 22", photonCheck, -1},
    {"unknown particle code", unknownCode, -1},
    {"a beam particle of NaN energy", beamNanEnergy, -50},
    {"brixCheckRays of NaN energy", checkNanEnergy, 1},
    {"extent 1e-39", tinyExtent, -50},
    {"NaN extent", nanExtent, -50},
    {"infinite origin", infOrigin, -50},
    {"extent 1e-37 over 120 layers", tinyLayers, -50},
    {"extent 1e-4 over 120 layers", submicronLayers, -50},
    {"region frame: zero front axis", regionZeroAxis, -53},
    {"region frame: front axis of length 1e-30", regionTinyAxis, -53},
    {"region frame: NaN up axis", regionNanAxis, -50},
    {"region frame: infinite origin", regionInfOrigin, -50},
    {"beam frame: zero front axis", beamZeroAxis, -53},
    {"beam frame: up axis of length 1e-30", beamTinyAxis, -53},
    {"beam frame: infinite front axis", beamInfAxis, -50},
    {"beam frame: NaN origin", beamNanOrigin, -50},
    {"activation scorer", activationScorer, -1},
    {"ionization-detail scorer", ionizationDetailScorer, -1},
    {"spectra scorer", spectraScorer, -1},
    {"a region name in use", sameRegionName, -101},
    {"negative beam count", negativeBeamCount, -20},
    {"null output vector", nullPointer, -29},
};

/* ---- calls before brixInit and after brixClose ---- */

static int closeSetup(void) { return brixCloseSetup(); }
static int validate(void) { return brixValidateGeometry(); }
static int trackRays(void) { return brixTrackRays(0, -1); }
static int trackBeams(void) { return brixTrackBeams(0, -1); }
static int addRegion(void) { return brixAddRegion("Late"); }
static int setExtent(void) {
  const float L[3] = {1, 1, 1};
  return brixSetRegion_extent(0, L);
}
static int addRay(void) { return addOne(PROTON, -1, 0); }
static int addBeam(void) { return brixAddBeam(0); }
static int materialIndex(void) { return brixMaterial_index("water"); }
static int loadCT(void) { return brixLoadRegion_CTscan(0, "ct.mhd"); }
static int eloss(void) { return brixActivateEloss(0); }
static int resetAll(void) { return brixResetAll(); }
static int closeEngine(void) { return brixClose(); }
static int pluginClose(void) { return brixPlugin_close(); }
static int setThreads(void) { return brixSetPThreads(2); }
static int addScorer(void) { return brixAddScorer(0, 1); }
static int beamParticle(void) { return brixSetBeam_particle(0, PROTON); }

static const BadCall kIdleCalls[] = {
    {"brixCloseSetup", closeSetup, -3},   {"brixValidateGeometry", validate, -3},
    {"brixTrackRays", trackRays, -20},    {"brixTrackBeams", trackBeams, -500},
    {"brixAddRegion", addRegion, -3},     {"brixSetRegion_extent", setExtent, -100},
    {"brixAddRays", addRay, -3},           {"brixAddBeam", addBeam, -3},
    {"brixMaterial_index", materialIndex, -200}, {"brixLoadRegion_CTscan", loadCT, -100},
    {"brixActivateEloss", eloss, -3},     {"brixResetAll", resetAll, -3},
    {"brixClose", closeEngine, -3},       {"brixPlugin_close", pluginClose, -3},
    {"brixSetPThreads", setThreads, -3},  {"brixAddScorer", addScorer, -100},
    {"brixSetBeam_particle", beamParticle, -500},
};

static void idleCallsAreRefused(const char* when) {
  for (size_t i = 0; i < sizeof kIdleCalls / sizeof kIdleCalls[0]; ++i) {
    const int r = kIdleCalls[i].call();
    if (r != kIdleCalls[i].code) {
      printf("%s: %s returned %d, not %d\n", when, kIdleCalls[i].what, r, kIdleCalls[i].code);
      ++failures;
    }
  }
  CHECK(brix_NumBeams() == 0 && brixGetNumRays() == 0);
}

/* ---- files ---- */

static int fileHolds(const char* path, const char* text) {
  char buf[8192] = {0};
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  return strstr(buf, text) != NULL;
}

/* A MetaImage CT of NLAYERS int16 CT numbers, all hu, over the water region's box (10 x 10 x 12 cm from
 * z = 0; the header is in mm, its offset the first voxel's centre), the data in the header file. */
static void writeCT(const char* path, short hu) {
  FILE* f = fopen(path, "wb");
  if (!f) return;
  fprintf(f, "ObjectType = Image\nNDims = 3\nDimSize = 1 1 %d\nBinaryData = True\nBinaryDataByteOrderMSB = False\n"
             "TransformMatrix = 1 0 0 0 1 0 0 0 1\nOffset = 0 0 0.5\nElementSpacing = 100 100 1\n"
             "ElementType = MET_SHORT\nElementDataFile = LOCAL\n",
          NLAYERS);
  for (int i = 0; i < NLAYERS; ++i) fwrite(&hu, sizeof hu, 1, f);
  fclose(f);
}

/* rho and RSP of one HU value, from the calibration the set-up wrote ("HU rho RSP Lrad ..." rows). */
static int calibrationRow(int hu, double* rho, double* rsp) {
  FILE* f = fopen("hu2materials.txt", "r");
  if (!f) return 0;
  char line[1024];
  int found = 0;
  while (!found && fgets(line, sizeof line, f)) {
    int h;
    if (line[0] != '#' && sscanf(line, "%d %lf %lf", &h, rho, rsp) == 3 && h == hu) found = 1;
  }
  fclose(f);
  return found;
}

/* Virtual memory the process holds [bytes]. */
static long virtualMemory(void) {
  long pages = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (!f) return -1;
  if (fscanf(f, "%ld", &pages) != 1) pages = -1;
  fclose(f);
  return pages < 0 ? -1 : pages * sysconf(_SC_PAGESIZE);
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* install = argv[1];
  static float edep[NLAYERS], before[NLAYERS], again[NLAYERS];

  /* Before brixInit every call is refused. */
  idleCallsAreRefused("before brixInit");
  CHECK(brix_NumRegions() == 0);

  CHECK(brixInit(install) == 0);
  setUpWater();
  CHECK(braggPeakIsRight());

  /* Each bad call returns its code and changes nothing the interface shows. */
  Snapshot a, b;
  for (size_t i = 0; i < sizeof kBadCalls / sizeof kBadCalls[0]; ++i) {
    snapshot(&a);
    const int r = kBadCalls[i].call();
    snapshot(&b);
    if (r != kBadCalls[i].code) {
      printf("%s returned %d, not %d\n", kBadCalls[i].what, r, kBadCalls[i].code);
      ++failures;
    }
    if (memcmp(&a, &b, sizeof a) != 0) {
      printf("%s changed the state\n", kBadCalls[i].what);
      ++failures;
    }
  }
  CHECK(braggPeakIsRight());

  /* Particles that start exactly on a face of the region and move out through it (the engine ended the
   * host there, "ciao at geometryStep"): they leave it, and the next run still peaks where PSTAR says. */
  CHECK(facesLeftAtOnce());
  CHECK(braggPeakIsRight());

  /* A scorer map saved under an empty name is refused (the writer would make a hidden ".mhd"). */
  CHECK(brixScorer_evaluate(region, 1) == 0 && brixScorer_save(region, 1, "") == -11);
  CHECK(access(".mhd", F_OK) != 0);

  /* Energy loss switched off when the set-up closes, then on: its tables are there all the same. */
  CHECK(brixActivateEloss(0) == 0 && brixCloseSetup() == 0 && brixActivateEloss(1) == 0);
  CHECK(braggPeakIsRight());

  /* A grid the memory check refuses: the set-up is not closed (-2) and the scorers read as before once
   * the grid is set back. */
  CHECK(brixScorer_evaluate(region, 0) == 0 && brixGetScorer_buffer(region, 0, before) == 0);
  const int huge[3] = {2000, 2000, 2000}, layers[3] = {1, 1, NLAYERS};
  CHECK(brixSetRegion_voxels(region, huge) == 0 && brixCloseSetup() == -2);
  CHECK(brixGetScorer_buffer(region, 0, edep) == -310); /* not this grid's map */
  CHECK(brixTrackRays(0, -1) == -2);
  CHECK(brixSetRegion_voxels(region, layers) == 0 && brixGetScorer_buffer(region, 0, edep) == 0);
  CHECK(memcmp(edep, before, sizeof edep) == 0);
#ifndef UNDER_SANITIZER /* the sanitizers reserve huge address ranges: no address-space limit goes with them */
  /* Memory that runs out on the way (a limit on this process's address space): -2, nothing changed. */
  struct rlimit saved, limited;
  const long vm = virtualMemory();
  if (vm > 0 && getrlimit(RLIMIT_AS, &saved) == 0) {
    limited = saved;
    limited.rlim_cur = (rlim_t)vm + 256L * 1024 * 1024;
    static float many[2000000 * 7];
    fillRays(many, 2000000, 100);
    const int big[3] = {1000, 1000, 100}; /* 1e8 voxels: 1.6 GB of scorers */
    const int rays = brixGetNumRays();
    if (setrlimit(RLIMIT_AS, &limited) == 0) {
      CHECK(brixAddRays(PROTON, 2000000, many) == -2 && brixGetNumRays() == rays); /* 384 MB of records */
      CHECK(brixSetRegion_voxels(region, big) == 0 && brixCloseSetup() == -2);
      setrlimit(RLIMIT_AS, &saved);
      CHECK(brixSetRegion_voxels(region, layers) == 0 && brixGetScorer_buffer(region, 0, edep) == 0);
      CHECK(memcmp(edep, before, sizeof edep) == 0);
    }
  }
#endif
  CHECK(braggPeakIsRight());

  /* Both sinks on one file: neither overwrites what the other wrote. */
  const float bad[7] = {0, 0, 0, 0, 0, 1, NAN};
  CHECK(brixRedirectOutput("sinks.txt", NULL) == 0 && brixRedirectError("sinks.txt", NULL) == 0);
  CHECK(brixCheckRays(PROTON, 1, bad) == 1);
  CHECK(brixRedirectOutput(NULL, NULL) == 0 && brixRedirectError(NULL, NULL) == 0);
  CHECK(fileHolds("sinks.txt", "checking supplied rays:") && fileHolds("sinks.txt", "error: brixCheckRays: rays[0]"));

  /* A second brixInit gives an engine as new, and so does one after brixClose, when every call is
   * refused again. */
  CHECK(brixInit(install) == 0 && brix_NumRegions() == 1 && brix_NumBeams() == 0);
  setUpWater();
  CHECK(braggPeakIsRight());
  CHECK(brixClose() == 0);
  idleCallsAreRefused("after brixClose");
  CHECK(brixInit(install) == 0);
  setUpWater();
  CHECK(braggPeakIsRight());

  /* A CT of HU 0 in place of the water: its voxels get the built-in calibration's material for HU 0, and
   * the protons stop where that material's range says: the water range over its stopping power relative
   * to water (rho x RMSP, as the calibration gives it), within 1 %. */
  writeCT("ct.mhd", 0);
  CHECK(brixLoadRegion_CTscan(region, "ct.mhd") == 0 && brixCloseSetup() == 0);
  double rho = 0, rsp = 0;
  CHECK(calibrationRow(0, &rho, &rsp) && rsp > 0.9 && rsp < 1.1);
  const double r80CT = run(PROTON, 100, NPRIMARIES, edep);
  CHECK(fabs(r80CT - CSDA_RANGE_100MEV / rsp) <= 0.01 * CSDA_RANGE_100MEV / rsp);
  /* CT numbers outside the calibration are refused when the set-up closes; water again tracks as water. */
  writeCT("outside.mhd", -3000);
  CHECK(brixLoadRegion_CTscan(region, "outside.mhd") == 0 && brixCloseSetup() == -10);
  CHECK(brixTrackRays(0, -1) == -10);
  CHECK(brixSetRegion_material(region, water) == 0 && braggPeakIsRight());

  /* Carbon ions of 200 MeV/u with nuclear interactions, as the program tracks them: their range scales
   * from the protons' at the same speed by (M_C / M_p) / Z^2 = 11.91 / 36 (0.331 x 25.96 = 8.59 cm); 3 %
   * allows for the effective-charge and Barkas terms the scaling leaves out. */
  CHECK(brixActivateNuclear(1) == 0);
  const double r80C = run(CARBON, 2400, 20, again);
  CHECK(fabs(r80C - 0.331 * CSDA_RANGE_200MEV) <= 0.03 * 0.331 * CSDA_RANGE_200MEV);
  /* Without its event libraries (an installation holding only the data repository), carbon with nuclear
   * interactions is refused before tracking; without nuclear interactions it tracks. */
  char command[4096];
  snprintf(command, sizeof command, "mkdir -p bare && ln -sf '%s/libBrix.data' bare/libBrix.data", install);
  if (system(command) == 0) {
    CHECK(brixInit("bare") == 0);
    setUpWater();
    fillRays(again, 1, 2400);
    CHECK(brixAddRays(CARBON, 1, again) == 0 && brixTrackRays(0, -1) == -1);
    CHECK(brixActivateNuclear(0) == 0 && brixTrackRays(0, -1) == 0);
  }
  CHECK(brixInit(install) == 0);
  setUpWater();
  CHECK(braggPeakIsRight());

  if (failures == 0) printf("all checks passed\n");
  return failures == 0 ? 0 : 1;
}
