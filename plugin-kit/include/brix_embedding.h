/* The embedding interface of the brix engine, for C and C++ programs that drive the engine in-process.
 * The functions are exported by the program brix and carried by the engine library libBrix.so, which lies
 * beside this header in the installation (BRIXDIR/plugin-kit/lib). A host built with CMake finds both with
 *   find_package(BrixEngine REQUIRED PATHS "${BRIXDIR}/plugin-kit" NO_DEFAULT_PATH)
 *   target_link_libraries(myhost PRIVATE BrixEngine)
 * (BRIXDIR/plugin-kit/host is a sample host); without CMake: -I$BRIXDIR/plugin-kit/include
 * -L$BRIXDIR/plugin-kit/lib -lBrix -Wl,-rpath,$BRIXDIR/plugin-kit/lib. Every function returns
 * an int status: 0 on success, a negative code on failure (see each call below). A refused call changes
 * nothing, and no call ends or crashes the calling process: where the engine would stop a run (in
 * tracking, for instance), the call that would lead there is refused first. Calls from several threads
 * are taken one at a time: each runs whole before the next begins (the engine is one, shared by the
 * process). A plugin's hook running on a tracking thread of the engine (inside a tracking call) may call
 * brix_Version, brixGetPThreads, brix_NumRegions, brix_NumMaterials, brix_NumBeams and brixGetNumRays,
 * which answer at once; any other call from there is refused with -2. The library exports these functions
 * and nothing else.
 * The engine's console messages go to two sinks that are silent until brixRedirectOutput /
 * brixRedirectError choose targets; a refusal names its reason in the error sink.
 *
 * Codes: -1 value out of range (also an unknown particle code, or one the engine cannot track); -2 a stop
 * inside the engine (initialisation, closing the set-up, the geometry check, a phantom read or a map write
 * failed), not enough memory, or another failure inside the engine: the message is in the error sink;
 * -3 the engine is not initialised (before brixInit, after brixClose, or after a failed brixInit); -10 CT
 * load failed, or CT numbers outside the built-in HU calibration; -11 file not found, or an empty file
 * name; -12 not a directory; -20 bad count or index range; -29 null array or pointer; -50 bad float
 * components (non-finite, out of range, or an extent too small to divide into voxels); -51 bad voxel
 * counts; -53, -56, -59 frame of reference incomplete (fewer than two axes, or a given axis of length
 * about 0), not orthogonal, left-handed; -100 no such region; -101 region name in use; -102 the Room
 * cannot get a parent, or the parent named is the region itself or lies inside it (a loop); -103 parent
 * full; -104 region list full (at most 255 regions); -200 no such material; -300 no scorer in that slot;
 * -310 the scorer's buffer has not been evaluated since it was last laid out or reset (an LETd scorer:
 * or since the last tracking call), or the region's scorers have no buffers for its grid yet (before
 * brixCloseSetup or the first tracking call, or after a change of its voxels): there is nothing to
 * evaluate or read; -320 the map holds values that are not finite (NaN or inf): a fault inside the
 * engine, named in the error sink with the count of such voxels and the first of them [i,j,k]; -500 no
 * such beam.
 *
 * Calling order: brixInit first; then settings, regions, materials, scorers, beams and particles in any
 * order; brixCloseSetup and brixValidateGeometry (the tracking calls run them when needed); tracking; then
 * brixScorer_evaluate and brixGetScorer_buffer or brixScorer_save; brixResetAll to start over, brixClose
 * to end. Before brixInit and after brixClose every call is refused and changes nothing: the region and
 * scorer calls return -100, the material calls -200, the beam calls -500, brixTrackRays -20,
 * brix_NumBeams and brixGetNumRays 0, and every other call -3; brix_Version, brixGetPThreads and the two
 * redirect calls always work, and brix_NumRegions and brix_NumMaterials (which the program's plugin
 * callbacks use too) count the lists as they stand (0 before the first brixInit). brixInit may be called again at any
 * time, also after brixClose: it reads the data afresh and gives an engine as new, keeping nothing of the
 * memory the earlier one held (a host may initialise the engine once per plan).
 *
 * A change of a region's voxels, material, CT or scorers after the set-up was closed makes the next
 * tracking call lay the arrays out again, which zeroes every scorer; a change of a region's placement
 * makes it check the geometry again. A CT region's CT numbers get their materials when the set-up is
 * closed, from the built-in HU calibration as in a run of the program (the materials of the values it
 * holds are added after the built-in ones, whose indexes never change). */
#ifndef BRIX_EMBEDDING_H
#define BRIX_EMBEDDING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Console sinks: a null or empty name, or one beginning with "null" or "/dev/null": discard; "cout",
 * "cerr": the process's streams; any other name: a file (created or truncated). The same file named twice
 * is opened once. 0; 1 when the first file cannot be opened, 3 when the second cannot (the first target is
 * then set). A file holds what a call wrote when the call returns. */
int brixRedirectOutput(const char* first, const char* second);
int brixRedirectError(const char* first, const char* second);
/* (Both sinks naming one file share it: what one writes never overwrites the other.) */

/* Initialisation and resets. */
int brix_Version(char* buf); /* buf holds 255 bytes; 0, -29 */
/* dataDir is the installation directory: it holds libBrix.data and, under data/nuc, the event libraries
 * that ion beams with nuclear interactions need; a null dataDir takes the directory that the environment
 * variable BRIXDIR names, as the program brix does. 0; -11 (no libBrix.data in dataDir, or a null dataDir
 * and BRIXDIR not set: only the thread count
 * (1) and the console colours (off) have changed); -2 (the engine is then not initialised: -3 from the
 * other calls until a brixInit succeeds). */
int brixInit(const char* dataDir);
int brixResetAll(void); /* 0, -3: no particles, beams, regions but the Room, search path */
int brixClose(void); /* 0, -3: as brixResetAll, then the engine is closed and gives back the memory of its
                       * tables (plugins stay loaded) */
int brixResetRays(void); /* 0, -3 */
int brixResetBeams(void); /* 0, -3 */
int brixResetRegions(void); /* 0, -3 */
int brixResetSearchpath(void); /* 0, -3 */

/* Physics switches (nonzero: on); 0, -3. The tables of every package are built whatever the switches, so
 * a switch may be turned on again at any time. */
int brixActivateEloss(int on);
int brixActivateFluc(int on);
int brixActivateMCS(int on);
int brixActivateNuclear(int on);
int brixActivateNuclearElastic(int on);
int brixActivateNuclearInelastic(int on);

/* Run settings. */
int brixAddSearchPath(const char* dir); /* 0, -12, -3 */
int brixGetPThreads(void);
int brixSetPThreads(int n); /* 0, -1 unless 1 <= n <= 64, -3 */
int brixGetRandSeedRoot(unsigned long* out); /* 0, -29, -3 */
int brixSetRandSeedRoot(unsigned long seed); /* 0, -3 */

/* Regions, named by their UID (Room is 0). Vectors are three floats [cm] or three voxel counts; a null
 * vector argument gives -29. A UID that names no region gives -100. */
int brix_NumRegions(void);
int brixRegion_index(const char* name);
int brixRegion_info(int uid);
int brixAddRegion(const char* name); /* the new UID, -101, -104, -29 (a null name), -3 */
int brixGetRegion_extent(int uid, float* L);
int brixSetRegion_extent(int uid, const float* L); /* 0, -50 unless finite, positive and each voxel size
                                                    * (extent / voxel count) from 1e-5 cm to 1e5 cm, the
                                                    * sizes the transport can step through */
int brixGetRegion_origin(int uid, float* O);
int brixSetRegion_origin(int uid, const float* O); /* 0, -50 unless finite */
int brixGetRegion_voxels(int uid, int* n);
int brixSetRegion_voxels(int uid, const int* n); /* 0, -100, -51 (a count below 1, a voxel size outside
                                                  * 1e-5 cm to 1e5 cm, or new counts for a region holding a
                                                  * CT: its grid stays) */
int brixGetRegion_pivot(int uid, float* p);
int brixSetRegion_pivot(int uid, const float* p); /* 0, -50 unless each component lies in [0, 1] */
/* The frame (origin, front, up, left axes; a null origin is (0, 0, 0), one null axis is completed) given in
 * the frame of region frameUid. 0; -100 (either region); -50 (a non-finite origin or axis); -53 (fewer
 * than two axes, or a given axis whose components are all at most 1e-4 in size); -56; -59. */
int brixSetRegion_FoR(int uid, const float* O, const float* f, const float* u, const float* l, int frameUid);
int brixGetRegion_FoR(int uid, float* O, float* f, float* u, float* l, int frameUid);
int brixGetRegion_active(int uid);
int brixSetRegion_active(int uid, int active);
int brixGetRegion_parent(int uid);
int brixSetRegion_parent(int uid, int parentUid);
int brixSetRegion_material(int uid, int imat); /* 0, -100, -1 (no such material) */
/* 0, -100, -11 (no such file, a folder, or a null or empty name), -10 (file refused: region unchanged).
 * The CT numbers get their materials when the set-up closes; brixCloseSetup refuses (-10) a CT whose
 * values lie outside the built-in HU calibration. */
int brixLoadRegion_CTscan(int uid, const char* path);
/* Scorer types: 0 track length, 1 energy deposit (Edep, MeV), 2 dose, 3 LETd, 4 alpha/beta, 5 counts,
 * 6 activation, 7 dose to water, 8 spectra, 9 track ends, 10 ionization detail. */
/* slot, -1, -100; type 2 (dose) or 7 (dose to water) adds an energy-deposit scorer first; types 4
 * (alpha/beta), 6 (activation), 8 (spectra) and 10 (ionization detail) are refused with -1: an embedded
 * engine does not set up their packages (a spectrum's quantity and bins come from a run's input). */
int brixAddScorer(int uid, int type);

/* Scorers of a region, named by their slot. A map is one float per voxel of the region's grid, x fastest:
 * component 0 of the scorer's first buffer, 0 where a scoring mask leaves the voxel out. A dose or
 * dose-to-water slot reads the region's energy deposit turned into dose [Gy]. Scores add up over tracking
 * calls until brixScorer_reset. */
int brixScorer_reset(int uid, int slot); /* 0, -100, -300 */
/* 0, -100, -300; finalises the buffers before a read-back, and may be called whenever a map is wanted: an
 * LETd scorer (type 3) then reads the dose-averaged LET [MeV cm2/g] of all the tracking since its last
 * reset. A tracking call after an evaluation takes an LETd scorer back to its sums: evaluate it again
 * before reading it (-310 until then). The other types read their sums, evaluated once or again.
 * -310 while the region's scorers have no buffers for its grid (before brixCloseSetup or the first
 * tracking call, or after a change of its voxels), as brixGetScorer_buffer and brixScorer_save answer
 * then: brixCloseSetup lays them out (zeroed), after which the three calls succeed. */
int brixScorer_evaluate(int uid, int slot);
int brixScorer_save(int uid, int slot, const char* path); /* 0, -100, -300, -310, -11 (null or empty
                                                           * name), -2 (write failed, or its folder does
                                                           * not exist); a float MetaImage
                                                           * (".mhd" added when missing); -320 (the
                                                           * map is written, but holds NaN or inf) */
int brixGetScorer_buffer(int uid, int slot, float* values); /* 0, -100, -300, -310, -29; values: nx*ny*nz;
                                                             * -320 (values filled, but some are NaN or
                                                             * inf) */

/* Materials. */
int brix_NumMaterials(void);
int brixMaterial_index(const char* name); /* index, -200 */
int brixMaterial_info(int imat); /* 0, -200 */

/* The legacy phantom grid. */
int brixLoadPhantom_m3d(const char* path); /* 0, the map3d reader's code, -2 (grid refused), -3 */
int brixGetPhantom_offset(float* corner); /* the grid's lower corner [cm]; 0, -29, -3 */
int brixSetPhantom_offset(const float* corner); /* 0, -29, -50, -3 */

/* Closing the set-up: lay the region arrays out for tracking, then check the geometry (its scene is
 * written under the sub-folder "geom" of the output directory). Each does nothing while its step is done. */
/* 0; -103; -10 (a CT outside the HU calibration); -2: the voxel grids need more memory than the machine
 * has, or memory ran out: the scorers are then as they were; -3. */
int brixCloseSetup(void);
/* 1 also for a region without voxels (one voxel) thinner, along any of its axes, than half the float
 * resolution at its farthest corner from the room's origin: particles would not cross it right there.
 * The error sink names the region, its thickness and the resolution; move it nearer the origin or make it
 * thicker. The tracking calls return the same 1. */
int brixValidateGeometry(void); /* 0, 1 (geometry check failed: its findings in the error sink), -2, -3 */

/* Beams and particles. A particle array holds nrays records of seven floats: position x, y, z [cm],
 * direction vx, vy, vz (any length above 1e-4: it is stored as a unit vector), kinetic energy [MeV] from 0
 * to the highest energy of the particle's stopping-power tables (10,072.7 MeV for protons); one
 * particle type per call, given by its PDG code (2212: proton). A beam's particles are given in the
 * beam's frame: x along left, y along up, z along front. A particle code the engine cannot track (not in
 * the particle table; without stopping-power tables, as electrons and positrons; or a photon, 22, which no
 * interaction of the engine acts on) is refused with -1. */
int brixAddBeam(int tag); /* the new beam's index, -3 */
int brix_NumBeams(void);
int brixSetBeam_particle(int ibeam, int pdg); /* 0, -1, -500 */
int brixGetBeam_particle(int ibeam, int* out); /* the particle-table index, not the code; 0, -29, -500 */
/* As brixSetRegion_FoR: 0, -50, -53, -56, -59, -100, -500. */
int brixSetBeam_FoR(int ibeam, const float* O, const float* f, const float* u, const float* l, int frameUid);
int brixGetBeam_FoR(int ibeam, float* O, float* f, float* u, float* l, int frameUid);
/* 0; 1 (the first particle with a non-finite position, a non-finite or null direction, or a negative,
 * non-finite or too high energy (above the particle's tables) is reported in the error sink); -1
 * (particle code); -20; -29; -3. */
int brixCheckRays(int pdg, int nrays, const float* rays);
/* Adding particles refuses what brixCheckRays reports, before any particle is added: 0, -1 (particle
 * code), -20, -29, -50 (a particle brixCheckRays reports), -500 (no such beam), -2 (not enough memory),
 * -3. brixSetBeam_rays empties the beam's list first, also when the particles are then refused. */
int addRays(int pdg, int nrays, const float* rays, int ibeam);
int brixAddRays(int pdg, int nrays, const float* rays);
int brixAddBeam_rays(int ibeam, int pdg, int nrays, const float* rays);
int brixSetBeam_rays(int ibeam, int pdg, int nrays, const float* rays);
int brixGetNumRays(void);
int brixGetBeam_numRays(int ibeam); /* count, -500 */
int brixSetBeam_numRays(int ibeam, int n); /* n, -20 (n < 0), -500 */

/* Plugins: load them, initialise them before tracking, close them after. The buffer calls return 1
 * while no exchange function is installed. Each returns -3 before brixInit and after brixClose, and -2
 * where a plugin's failure would stop a run. */
int brixLoadPlugin(void);
int brixPlugin_init(void);
int brixPlugin_close(void); /* 1 (-3 before brixInit) */
int brixPluginShareBuffer(int id, void* buffer, size_t count, size_t size);
int brixPluginObtainBuffer(int id, void** buffer, size_t* count, size_t* size);

/* Tracking; scores add up over calls. The set-up is closed and the geometry checked first when needed,
 * and their codes returned when they fail. -1 when a particle type in the range cannot be tracked with the
 * current materials, or carbon ions are to be tracked with nuclear interactions on and no carbon event
 * library was found (nothing is tracked then); -2 when memory runs out before tracking starts. */
int brixTrackRays(int first, int last); /* last -1: the last particle; 0, -20, -1, -2, or a set-up code */
int brixTrackBeams(int first, int last); /* last -1: the last beam; 0, -20, -500, -1, -2, or a set-up code */

#ifdef __cplusplus
}
#endif

#endif /* BRIX_EMBEDDING_H */
