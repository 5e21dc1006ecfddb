// The registry of all elements and materials of a run (one instance, the global brix::matManager).
//
// It loads the built-in elements and materials, imports the "material" blocks of the input, resolves
// names, IDs, UIDs and HU names to material indexes, completes the HU-to-material calibration, keeps the
// materials the run needs, and packs them into the flat material table that the transport, the GPU
// engine and the plugins read. A material index (imat) is a position in `materials`; indexes are final
// only after determineActiveMaterials.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/material_settings.h"
#include "input/parsed_block.h"
#include "materials/element.h"
#include "materials/material.h"

namespace brix {

class MaterialManager {
 public:
  //! One HU value's link to its material (entry hu + 32768 of HUlinks).
  struct HUlink {
    int32_t UID = 0;    //!< UID of the material assigned to this HU, 0 when none
    uint8_t flags = 0;  //!< bit 0: the run needs this HU value; bit 1: a material is defined for it
    int32_t imat = 0;   //!< material index, filled by buildMatTable for links in use
  };
  static constexpr uint8_t kHUInUse = 1;    //!< HUlink flag: the HU value occurs in the run
  static constexpr uint8_t kHUDefined = 2;  //!< HUlink flag: a material is assigned to the HU value
  static constexpr int kNumHULinks = 65536;
  static constexpr int kHUOffset = 32768;  //!< HUlinks index of HU 0

  std::vector<Element> standardElements;    //!< built-in element table
  std::vector<Material> standardMaterials;  //!< the fifteen built-in materials
  std::vector<Element> elements;            //!< working element list, pruned to the elements in use
  std::vector<Material> materials;          //!< working material list; index = material index
  std::vector<ParsedBlock> deferredBlocks;  //!< material blocks whose base material was not yet defined
  std::vector<std::vector<std::string>> overrideDirectives;    //!< region, material, mode, mask file
  std::vector<std::vector<std::string>> reassignHUDirectives;  //!< region, material, HUmin, HUmax
  std::vector<HUlink> HUlinks;              //!< one link per HU value, index HU + 32768
  std::vector<float> matTable;              //!< flat material table, one row of matTableStride bytes each
  int32_t matTableStride = 0;               //!< row length of the flat table [bytes]
  int32_t matTableHeaderWords = 10;         //!< words per material header
  int32_t matTableElementWords = 6;         //!< words per element entry

  // ---- life cycle ----
  //! Rebuilds elements and materials from the built-ins and sizes HUlinks (kept across calls).
  void init();
  //! Appends the 84 built-in elements to standardElements; elements becomes a copy of it.
  void loadElements();
  //! Appends the fifteen built-in materials to standardMaterials and numbers them.
  void loadStandardMaterials();
  //! Reads one "material" block; a block based on a material not yet defined is kept in deferredBlocks.
  //! A block generated from a row of a calibration table gives the row and where it stands ("line 4 of
  //! calib.inp"): errors then name those, not the generated text. A given radiation length or density
  //! outside its range (radiationLengthProblem, densityProblem) ends the run (status 1) naming the value;
  //! a material given no radiation length (and not based on one that has one) gets its composition's,
  //! said on the console.
  void import(ParsedBlock* block, const std::string& where = "", const std::string& row = "");
  //! The registry report (element list and materials, by materials verbosity).
  void info(std::ostream& out);

  // ---- elements ----
  Element getElement(const std::string& symbol);  //!< ends the run (status 1) when not found
  Element getElement(int uid);                    //!< ends the run (status 1) when not found
  bool isElementDefined(const std::string& symbol);

  // ---- lookups (-1, "unknown" when nothing matches) ----
  //! ID or long name ignoring case; else a "HU<number>" name finds the material with that HU.
  int findMat(const std::string& name);
  //! As findMat, the ID only (never the long name).
  int matID_to_idx(const std::string& name);
  int matUID_to_idx(int uid);
  //! Trimmed name is "HU" (exact case, only at its start) followed by an integer; hu receives it as a
  //! signed 16-bit value, else kNoHU.
  bool isMatID_HU(const std::string& name, int& hu);
  std::string HU_to_ID(int hu);

  // ---- flags and counts ----
  void setActive(const std::string& name, bool flag);
  void activateAllMaterials();
  int nmat() const { return static_cast<int>(materials.size()); }
  int nel() const { return static_cast<int>(elements.size()); }

  // ---- HU calibration, active materials, flat table ----
  //! Checks the HU materials (strictly ascending), fills every gap by interpolation, sets the HU links
  //! and writes "hu2materials.txt" into the output directory. Returns 0; errors end the run.
  int consolidateHU2Mat();
  //! Keeps the materials and elements the run needs; material indexes are final afterwards.
  void determineActiveMaterials();
  void computeCRC();
  //! Builds the flat table, resolves the HU links in use, sets imat_Water and imat_Air.
  void buildMatTable();
  //! Applies the override and reassignHU rules to the regions' voxels (after the table exists).
  void applyOverrideDirectives();
  void applyReassignHUDirectives();

  HUlink& huLink(int hu) { return HUlinks[static_cast<std::size_t>(hu + kHUOffset)]; }

  // ---- per-material accessors (valid index required; table accessors after buildMatTable) ----
  std::string getMat_ID(int imat) { return materials[static_cast<std::size_t>(imat)].ID; }
  //! The material has an assigned HU (an HU material of the calibration). Test this, not the ID: an ID
  //! such as "HUmerus" only begins with "HU", and an HU material may carry any ID.
  bool isHUMaterial(int imat) const { return materials[static_cast<std::size_t>(imat)].HU != kNoHU; }
  int getMat_HU(int imat) { return materials[static_cast<std::size_t>(imat)].HU; }
  int getMat_UID(int imat) { return tableInt(imat, 0); }
  float getMat_Ipot(int imat) { return tableFloat(imat, 2); }
  float getMat_rho(int imat) { return tableFloat(imat, 3); }
  float getMat_Lrad(int imat) { return tableFloat(imat, 4); }
  float getMat_Z(int imat) { return tableFloat(imat, 5); }
  float getMat_A(int imat) { return tableFloat(imat, 6); }
  float getMat_ZoverA(int imat) { return tableFloat(imat, 7); }
  float getMat_RMSP(int imat) { return tableFloat(imat, 8); }
  int getMat_numEl(int imat) { return tableInt(imat, 9); }
  float getMat_RSP(int imat) { return getMat_RMSP(imat) * getMat_rho(imat); }
  int getMat_El_UID(int imat, int iel) { return tableInt(imat, elementWord(iel, 0)); }
  float getMat_El_Z(int imat, int iel) { return tableFloat(imat, elementWord(iel, 1)); }
  float getMat_El_A(int imat, int iel) { return tableFloat(imat, elementWord(iel, 2)); }
  float getMat_El_m(int imat, int iel) { return tableFloat(imat, elementWord(iel, 3)); }
  float getMat_El_amu(int imat, int iel) {
    return static_cast<float>(getMat_El_m(imat, iel) / kMeVPerAmu);
  }
  float getMat_El_x(int imat, int iel) { return tableFloat(imat, elementWord(iel, 4)); }
  float getMat_El_w(int imat, int iel) { return tableFloat(imat, elementWord(iel, 5)); }

  //! Word j of row imat of the flat table, read as a float or as the bits of an int. Inline: the steps
  //! read the radiation length and Z/A.
  float tableFloat(int imat, int j) const {
    return matTable[static_cast<std::size_t>(imat) * static_cast<std::size_t>(matTableStride / 4) +
                    static_cast<std::size_t>(j)];
  }
  int32_t tableInt(int imat, int j) const;

 private:
  int elementWord(int iel, int k) const { return matTableHeaderWords + matTableElementWords * iel + k; }
  void writeHU2MaterialsFile(const std::vector<int>& map, int huLow, const std::vector<Element>& common);
};

//! The program's material registry.
extern MaterialManager matManager;

//! Free lookups on brix::matManager.
//! Value of a name made of "hu" (any case) and an integer (at least 3 characters), else kNoHU.
int getHUfromMatID(const std::string& name);
//! matManager.matID_to_idx(name).
int getMaterialIdx(const std::string& name);
//! The material, or null when imat is out of range.
Material* getMaterial(int imat);
//! The material's ID, or "undefined" when imat is out of range.
std::string getMaterialID(int imat);

}  // namespace brix
