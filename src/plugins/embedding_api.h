// The embedding interface: C functions through which another program (a planning system, a script through
// a foreign-function interface) drives the engine in-process without an input file: initialise, switch
// physics, set threads, seed and search path, build regions, add scorers, query materials. Every function
// returns an int status, 0 on success and a negative code on failure; a rejected call changes nothing.
//
// Codes: -1 value out of range; -2 the initialisation failed inside the engine (the message is in the error
// sink); -10 CT load failed; -11 file not found; -12 not a directory; -50 bad float components; -51 bad
// voxel counts; -53, -56, -59 frame of reference incomplete, not orthogonal, left-handed; -100 no such
// region; -101 region name in use; -102 the Room cannot get a parent; -103 parent full; -104 the region
// list is full (255 means "no region", so at most 255 regions); -200 no such material; -300 no scorer in
// that slot; -20 bad count or index range; -29 null particle array; -500 no such beam. An unknown particle
// code (not in the particle table) is refused with -1. Tracking calls return -2 when closing the set-up or
// checking the geometry stopped inside the engine (the message is in the error sink).
//
// Functions marked routed send std::cout and std::cerr into the engine's sinks (console_streams.h) for
// the call. Not reentrant; one calling thread at a time.
#pragma once

extern "C" {

int brix_Version(char* buf);          //!< the version text, at most 254 characters and a NUL (buf: 255 bytes)
int brixInit(const char* dataDir);     //!< routed; 0, -11 (no libBrix.data in dataDir) or -2
int brixResetAll();                    //!< routed; rays, beams, regions (Room alone), search path, seeds
int brixClose();                       //!< as brixResetAll; plugins stay loaded
int brixResetRays();
int brixResetBeams();
int brixResetRegions();
int brixResetSearchpath();

int brixActivateEloss(int on);
int brixActivateFluc(int on);
int brixActivateMCS(int on);
int brixActivateNuclear(int on);
int brixActivateNuclearElastic(int on);
int brixActivateNuclearInelastic(int on);

int brixAddSearchPath(const char* dir);  //!< 0, -12; the directory added last is searched first
int brixGetPThreads();
int brixSetPThreads(int n);              //!< 0, -1 unless 1 <= n <= 64
int brixGetRandSeedRoot(unsigned long* out);
int brixSetRandSeedRoot(unsigned long seed);

int brix_NumRegions();
int brixRegion_index(const char* name);  //!< UID, or -100
int brixRegion_info(int uid);
int brixAddRegion(const char* name);     //!< new UID, -101, -104
int brixGetRegion_extent(int uid, float* L);
int brixSetRegion_extent(int uid, const float* L);
int brixGetRegion_origin(int uid, float* O);
int brixSetRegion_origin(int uid, const float* O);
int brixGetRegion_voxels(int uid, int* n);
int brixSetRegion_voxels(int uid, const int* n);
int brixGetRegion_pivot(int uid, float* p);
int brixSetRegion_pivot(int uid, const float* p);
int brixSetRegion_FoR(int uid, const float* O, const float* f, const float* u, const float* l, int frameUid);
int brixGetRegion_FoR(int uid, float* O, float* f, float* u, float* l, int frameUid);
int brixGetRegion_active(int uid);
int brixSetRegion_active(int uid, int active);
int brixGetRegion_parent(int uid);
int brixSetRegion_parent(int uid, int parentUid);
int brixSetRegion_material(int uid, int imat);
int brixLoadRegion_CTscan(int uid, const char* path);
int brixAddScorer(int uid, int type);    //!< slot, -1, -100

int brix_NumMaterials();
int brixMaterial_index(const char* name);  //!< index, or -200
int brixMaterial_info(int imat);

// ---- beams and particles ----
// A particle array is nrays records of seven floats: position [cm], direction (any length), kinetic
// energy [MeV]; all of one particle type given by its PDG code.

int brixAddBeam(int tag);                  //!< the new beam's index (its numeric ID); tag: low 16 bits kept
int brix_NumBeams();
int brixSetBeam_particle(int ibeam, int pdg);   //!< 0, -1 (unknown code), -500
int brixGetBeam_particle(int ibeam, int* out);  //!< writes the particle-table index
int brixSetBeam_FoR(int ibeam, const float* O, const float* f, const float* u, const float* l, int frameUid);
int brixGetBeam_FoR(int ibeam, float* O, float* f, float* u, float* l, int frameUid);
int brixCheckRays(int pdg, int nrays, const float* rays);  //!< routed; 0, 1 (first bad particle reported), -20, -29
int addRays(int pdg, int nrays, const float* rays, int ibeam);  //!< primary list when ibeam < 0
int brixAddRays(int pdg, int nrays, const float* rays);
int brixAddBeam_rays(int ibeam, int pdg, int nrays, const float* rays);
int brixSetBeam_rays(int ibeam, int pdg, int nrays, const float* rays);  //!< empties the beam's list first
int brixGetNumRays();
int brixGetBeam_numRays(int ibeam);       //!< own-list size, else the number of primaries; -500
int brixSetBeam_numRays(int ibeam, int n);  //!< empties the own list; returns n or -500

// ---- tracking (routed; scores add up over calls) ----
int brixTrackRays(int first, int last);   //!< primary list first..last (last -1: the end); 0, -20, -2
int brixTrackBeams(int first, int last);  //!< beams with IDs first..last; 0, -20, -500, -2

}  // extern "C"
