// A plugin to start from: it writes the trajectory of every tracked particle to rays.txt in the output
// directory, and shows how a plugin reads its own parameters from the input ("plugin" block first, then
// the global level). It does not declare itself thread-safe, so the engine runs it on one worker thread.
//
// rays.txt: one line per point, "x y z T " (global position [cm], kinetic energy [MeV]); the start points
// of a track's steps in order, then the end point of its final step, then an empty line.
//
// A plugin defines the hooks it needs, each with C linkage and the signature brix_xfunc.h declares (the
// compiler checks it against the declaration); the header says when the engine calls each one. The ones
// used most, beside the four below:
//   bool isPluginThreadSafe() { return true; }     // its hooks may run on several threads at once; without
//                                                  // it (or answering false) the run uses one thread
//   void UserHook_Edep_Scorer(Step* s, float wEdep) {}  // every step that deposits: weight x energy [MeV]
//   void UserHook_region_boundary_crossing(Step* s) {}  // a step that ends in another region
//   void UserHook_step_initial(Step* s) {}              // the first step of every track
//   float UserHook_stepLimiter(Step* s) { return 1e32f; }  // a step limit [cm]; 1e32: none
//   float UserHook_Mass_Attenuation(Step* s) { return 0; } // the plugin's own process [cm2/g], with
//   void UserHook_dint_event(Step* s) {}                   // its interaction
//   int UserHook_initScorers() { return 0; }   // after the set-up: the regions and materials exist
//   float UserHook_Edistrib(Step* s)           // a primary's energy [MeV]
//   int UserHook_Source_getPBinfo(int* n, brix::PBinfo** list)      // a source of its own: the beams,
//   int UserHook_Source_getParticles(int pencilBeam, int nRequested, int* n, PhaseSpaceParticle** out)
//                                              // and their particles
// A step hook may push secondaries (pushParticle) and read the step (getPosition_A, getKineticEnergy_B, ...);
// code that touches state shared across threads holds lock_semaphore(i) around it.
#include <fstream>
#include <iostream>
#include <string>

#include "brix_xfunc.h"

namespace {

std::ofstream fout;  // rays.txt, open from UserHook_init on
std::string fname;
std::string INPUTDIR, OUTPUTDIR, PLUGINDIR;
int verbLevel = 0;
const char* const magentacolor = "\033[0;35m";
const char* const normalcolor = "\033[0m";

std::string directory(void (*get)(char*)) {
  char buf[2048];
  get(buf);
  return buf;
}

void writePoint(const vec3dRT& p, double T) {
  fout << p.x << " " << p.y << " " << p.z << " " << T << " " << "\n";
}

}  // namespace

extern "C" {

int UserHook_init(const char* /*version*/) {
  verbLevel = verboseLevel();
  const bool talk = verbLevel >= 3;
  if (talk) std::cout << magentacolor << "Plugin user init:\n\n";
  INPUTDIR = directory(getInputDirectory);
  OUTPUTDIR = directory(getOutputDirectory);
  PLUGINDIR = directory(getPluginDirectory);
  if (talk) {
    std::cout << "INPUTDIR  = " << INPUTDIR << "\n";
    std::cout << "OUTPUTDIR = " << OUTPUTDIR << "\n";
    std::cout << "PLUGINDIR = " << PLUGINDIR << "\n";
  }
  fname = OUTPUTDIR + "/rays.txt";
  if (talk) {
    std::cout << "Simple plugin that outputs the trajectory of each particle to a file\n";
    std::cout << "Output file is " << fname << "\n";
  }
  fout.open(fname, std::ios::out | std::ios::trunc);
  if (talk) {
    std::cout << "myFlag = " << (getBoolParam("myFlag", false) ? 1 : 0) << "\n";
    std::cout << "myInt = " << getIntParam("myInt", 0) << "\n";
    std::cout << "myFloat = " << getFloatParam("myFloat", 1.0) << "\n";
    char* s = getStringParam("myString", "Ciao");
    std::cout << "myString = " << s << "\n";
    delete[] s;
    vec3dRT v{};
    getVec3dRT("myVec", &v, vec3dRT{0, 0, 0});
    std::cout << "myVec = " << v.x << " " << v.y << " " << v.z << "\n";
    std::cout << "\n" << normalcolor;
  }
  return 0;
}

void UserHook_step_aft(Step* step) {
  vec3dRT p;
  getPosition_A(step, &p);
  writePoint(p, getKineticEnergy_A(step));
  fout.flush();
}

void UserHook_step_final(Step* step) {
  vec3dRT p;
  getPosition_B(step, &p);
  writePoint(p, getKineticEnergy_B(step));
  fout << "\n";
  fout.flush();
}

void UserHook_close() {
  if (verbLevel >= 3) {
    std::cout << magentacolor << "\nPlugin user close:\n";
    std::cout << "Particles trajectories have been saved to file: " << fname << "\n";
    std::cout << "you could quickly visualise the tracks using gnuplot: for instance\n";
    std::cout << "sp 'out/rays.txt' u 3:2:1 w l\n";
    std::cout << normalcolor;
  }
}

}  // extern "C"
