// The region manager: every geometry region of a run and what regions share. One instance, the global
// brix::regManager.
//
// The index of a region in `regions` is its UID (ireg); region 0 is the world region "Room" and UID 255
// means "no region / outside", so a run has at most 255 regions (the 256th would need UID 255 and is
// refused at import). The manager also keeps the treatment fields, the per-set-up placements, the save
// slots of the region list, and the four shared arrays into which the regions' voxel data and scorer
// buffers are moved before tracking (layoutContiguousArrays), so that the GPU engine gets one copy each.
//
// Error stops of the region import name the block (its first line) and the region; they end the run with
// a non-zero status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/custom_region.h"
#include "geometry/field.h"
#include "geometry/region.h"
#include "input/parsed_block.h"

namespace brix {

struct tag_mhd_header;

inline constexpr int kMaxRegions = 255;    //!< UIDs 0 to 254; 255 means no region
inline constexpr int kNumSaveSlots = 101;  //!< save slots of the region list

class RegionManager {
 public:
  std::vector<float> rhoAllRegions;            //!< densities of all regions laid end to end [g/cm3]
  std::vector<int16_t> ImatAllRegions;         //!< material indexes of all regions laid end to end
  std::vector<double> scorersAllRegions;       //!< scorer arena of all regions
  std::vector<uint32_t> ScoringMaskAllRegions;  //!< scoring masks of the masked regions laid end to end
  std::vector<Region> regions;                 //!< every region; index = UID; 0 is the Room
  std::vector<Field> fields;                   //!< the treatment fields (each also in regions)
  std::string lastRegionID;                    //!< ID of the region most recently imported
  std::vector<GeometryLayout_s> glayouts;      //!< placements of all regions in all geometry set-ups
  std::vector<int16_t> HUinBOM;                //!< CT numbers named by the bills of materials [HU]
  std::vector<std::vector<Region>> regionSlots;  //!< save slots of the region list
  std::vector<std::vector<Field>> fieldSlots;    //!< save slots of the field list
  std::vector<bool> slotSaved;                 //!< per slot, whether it holds a saved state
  uint64_t randSeed = 0x2545F4914F6CDD1Dull;   //!< xorshift64 state of the regions' surface sampling seeds
  std::vector<CustomRegion> customRegions;     //!< regions of plugin shapes (test facility, never tracked)

  // ---- import (region and field blocks) ----
  //! Imports one "region" or "field" block: appends a new region or updates the one with the same ID
  //! (ignoring case). Errors are reported naming the block and end the run.
  void importRegion(ParsedBlock* block, bool verbose);
  //! Empties the region list and HUinBOM and rebuilds the Room; sizes the save slots; empties glayouts.
  void reset();
  //! Imports the built-in phantom "Phantom" (water, 4 x 4 x 10 cm, 41 x 41 x 100 voxels, dose scored).
  void addDefaultPhantom();
  void setRandSeed(uint64_t seed) { randSeed = seed; }

  // ---- data loaders (relative paths are taken in the input directory) ----
  //! CT (MetaImage .mhd/.mha, or map3d) into the region: 0, or the reader's non-zero failure. The values are
  //! int16, or float32 whole numbers (the maps of lWriteCTHU).
  int loadCTintoRegion(Region& region, std::string path);
  //! Material-index map and bill of materials [map, bom]: 0; 5 when the bill has no lines; or the map
  //! reader's failure. Errors in the bill's content end the run. The map of lWriteImat and the bill written
  //! beside it read back this way.
  int loadImapIntoRegion(Region& region, std::vector<std::string> files);
  //! alphaX and betaX maps [alphaX, betaX] (MetaImage, or map3d as lOutput_m3d writes them): 0; 1 when the list does not hold two files (the
  //! importer then stops the run naming the key). File errors end the run, and so does a voxel whose value
  //! is not finite, not above 0 or above the ceiling of core/linear_quadratic.h.
  int loadAlphaBetaX(Region& region, std::vector<std::string> files);
  //! Scoring mask (MetaImage or map3d; voxels > 0 are scored): 0. File errors end the run.
  int loadScoringMask(Region& region, std::string path);

  // ---- tree and report ----
  //! Prints every region's report (geometry verbosity above 0); refuses more than 255 regions.
  void info();
  //! The Room becomes the parent of every other region.
  void setDefaultHierarchy();
  //! Adds the Room's children and checks the tree: 0; -103 when the Room would need more than 255
  //! children. A broken tree ends the run.
  int consolidateRegionTree();
  void checkAdaptiveRegions();
  //! Why a region without a voxel grid cannot be crossed right where a recorded set-up places it (thinner
  //! than kThinRegionResolutionShare of the resolution of its global position); empty when every one can.
  std::string thinRegionPlacementProblem() const;
  bool checkRegionEncapsulation(Region& region);
  bool checkRegionEncapsulation(int igeom, Region& region);
  //! 0 when no two active siblings overlap (recursively), 1 otherwise.
  int checkOverlapping(Region& region, int depth);
  int checkOverlapping(int igeom, Region& region, int depth);

  // ---- directives ----
  //! isActive of every region whose ID matches (ignoring case; "all" matches every region): 0 when one
  //! matched, else 1. deactivate keeps the Room active.
  int activate(std::string name);
  int deactivate(std::string name);
  //! Appends a copy of srcName named newName: 0; -101 when newName is taken; throws int -100 when no
  //! region has srcName.
  int copyRegion(std::string newName, std::string srcName);
  //! Each field's region part := a copy of the region with the same ID (case-sensitive).
  void refreshFields();

  // ---- materials and shared arrays ----
  //! HU values, material names and bills of materials become material indexes and densities.
  void reindexMaterials();
  //! Moves the densities, material indexes and masks of all regions into the shared arrays and places the
  //! scorer sets in the arena, after a check of the memory needed against the machine's memory.
  void layoutContiguousArrays();
  //! Bytes needed by the scorer arena and the voxel arrays for the given buffers per scorer (the sets are
  //! sized on the way): 8 per scoring location plus 6 per density entry.
  uint64_t scorerMemoryNeeded(int buffers);
  //! Bytes the voxel grid of region r will take: densities and material indexes, scoring mask, every
  //! scorer's buffers, and the phantom's own dose and deposit arrays. Computed without allocating (a
  //! double: voxel counts of 65535 per axis overflow 64 bits once multiplied by bytes).
  double gridBytes(const Region& r, int buffers) const;
  //! Before any grid is allocated: when the grids of all regions need more than the machine's memory, the
  //! run ends with status 1, naming each gridded region, its voxel counts and its share.
  void checkGridMemory() const;
  //! Each gridded region, its voxel counts and the bytes of its grid, one line each.
  void listGridMemory(std::ostream& out, int buffers) const;

  // ---- geometry set-ups and save slots (geometry_setups.cpp) ----
  //! Appends the current placement of every region, in region order, as one new set-up.
  void addGeometrySetup();
  //! Reorders glayouts region-major (region u, set-up g at u*S + g) and gives every region ngeom = S and
  //! geometries; returns 0. Runs once, after the last set-up was recorded.
  int consolidateGeometrySetups();
  //! Checks the live region list (Room orientation and origin, containment, encapsulation, overlaps,
  //! count): 0 when it passes, 1 otherwise.
  int checkGeometry();
  //! The same checks on the layouts of recorded set-up igeom (quiet on success); 0 or 1. Worker threads.
  int checkGeometrySetup(int igeom);
  //! Adapts the adaptive regions, then stores copies of the region and field lists in slot 0..100.
  void saveRegions(int slot);
  //! Puts back the saved regions and fields of the slot named name ("all": every one), matched by
  //! position; the active flags stay as they are. 0 when something was restored, 1 otherwise.
  int restoreRegion(int slot, std::string name);
  //! Number of region slots minus one (100 after reset).
  int getNumSavingSlots() const { return static_cast<int>(regionSlots.size()) - 1; }

  // ---- scene dump (scene_dump.cpp) ----
  //! Writes the boxes of the active regions as text files into a new folder
  //! outputDir/subfolder/geomN (N counts the dumps of the run) and makes it currentGeometryDir. Returns the
  //! path of the first file that could not be written, empty when every file was.
  std::string writeScene(std::string subfolder);

  // ---- navigation (navigation.cpp) ----
  //! The deepest active region containing global point p in set-up igeom, searched from region trial (255:
  //! the Room) without descending into region exclude; 255 when p is outside the Room. igeom < 0 ends the
  //! run (status 1).
  unsigned char locatePoint(int igeom, vec3dRT p, unsigned char trial, unsigned char exclude);
  //! The region entered at global point p by a particle leaving oldRegion through its boundary (climbing
  //! out of every ancestor whose boundary is within 0.001 cm of p); 255 when it leaves the Room.
  unsigned char moveToNextRegion(int igeom, vec3dRT p, unsigned char oldRegion);

  // ---- custom regions (custom_region.cpp) ----
  //! Builds one custom region per loaded custom-region plugin, writes their sample files and, when there
  //! is at least one, ends the run with status 0.
  void importCustomRegions();
  //! Writes the spray, inside and tracks sample files of every custom region into the output directory.
  void debugCustomRegions();
};

//! The program's region manager.
extern RegionManager regManager;

//! Buffers per scorer for the layout: 1 with GPU devices; else the worker threads when influence-matrix
//! scoring is on (capped at the scorer flag count, kNumScorerBufferFlags, with a warning); else 1.
int scorerBuffersPerSet();
//! 0 below 80 % of the machine's memory, 1 above 80 % (a warning), 2 at or above 100 % (an error).
int memoryCheckLevel(uint64_t needed, uint64_t total);

// ---- lookups in brix::regManager ----
//! The region at index i, null when out of range (inline: the scattering of every step asks for it).
inline Region* getRegion(int i) {
  if (i < 0 || i >= static_cast<int>(regManager.regions.size())) return nullptr;
  return &regManager.regions[static_cast<std::size_t>(i)];
}
//! The first region whose ID equals name ignoring case, null when none.
Region* getRegion(const std::string& name);
Region* getRegion(const char* name);
//! Index of that region, 255 when none.
unsigned char getRegionIdx(const std::string& name);
//! "INVALIDREGION" for 255, else the ID of region uid.
std::string getRegionID(unsigned char uid);

//! Installs the region manager as the material set-up's window onto the regions.
void installRegionMaterialAccess();

//! "" when the MetaImage map at path (its parsed header h) lies on region r's grid: the same voxel counts,
//! and each voxel centre the header places (voxel size, first voxel, axes) inside its own voxel of the grid
//! where the block places the region, or of the grid of the CT or material map the region was read from.
//! A header that states only a writer's default geometry (1 mm, origin, identity axes) is read on the
//! region's grid after one warning naming both grids. Else the refusal naming the file, key (the block key
//! or directive that names the map), the region and both grids (and TransformMatrix, where the axes differ).
//! A map whose TransformMatrix runs against the region's axis along x, y or z and that fits read reversed
//! there is read so (a note says it unless quiet); reversed[3], when given, receives those axes.
std::string metaImageGridRefusal(const Region& r, const std::string& path, const char* key, const tag_mhd_header& h,
                                 bool* reversed = nullptr, bool quiet = false);

}  // namespace brix
