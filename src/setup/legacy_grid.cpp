/*
 * Rejects the old auxiliary-file input keys and sizes the phantom scoring grids.
 * loadAuxiliaryFiles halts with a rewrite hint when any of four legacy keys is set,
 * sizePhantomArrays shapes Edep and Dose from the Phantom region's cell counts, and
 * sizePhantomLETd then matches LETd to Edep.
 */
#include "setup/legacy_grid.h"

#include <algorithm>
#include <iostream>
#include <string>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/input_files.h"
#include "core/phantom_grid.h"
#include "geometry/region_manager.h"

namespace brix {

void loadAuxiliaryFiles() {
  const std::pair<const char*, const std::string*> keys[] = {
      {"fRegions", &fRegions}, {"fMaterials", &fMaterials}, {"fRTPlan", &fRTPlan}, {"fHU2Materials", &fHU2Materials}};
  // Returns quietly when all four keys are empty, which is the normal case.
  if (std::none_of(std::begin(keys), std::end(keys), [](const auto& k) { return !k.second->empty(); })) return;
  std::cerr << magentacolor;
  std::cerr << "You have to replace old input style with include: directives placed in the appropriate order\n\n";
  std::cerr << "In the present case, you could change the input file in this way:\n";
  // Only the keys actually set get a suggested include: line.
  for (const auto& [name, value] : keys)
    if (!value->empty())
      std::cerr << name << "=" << *value << "         =========>          include: " << *value << "\n";
  std::cerr << normalcolor << std::flush;
  haltWithError();
}

void sizePhantomArrays() {
  const Region* phantom = getRegion(std::string("Phantom"));
  // Without a Phantom region, Edep and Dose keep whatever shape they had.
  if (phantom == nullptr) return;
  // Fresh zeroed arrays: no memory is taken until a grid is written (Dose never is on the run path).
  Edep.resize(phantom->nn.x, phantom->nn.y, phantom->nn.z);
  Dose.resize(phantom->nn.x, phantom->nn.y, phantom->nn.z);
}

void sizePhantomLETd() {
  // LETd takes its shape from Edep, so this must run after Edep is sized; a buffer of the right
  // shape is reused and zeroed over its N values instead of being reallocated.
  if (LETd.nx != Edep.nx || LETd.ny != Edep.ny || LETd.nz != Edep.nz || LETd.data == nullptr)
    LETd.resize(Edep.nx, Edep.ny, Edep.nz);  // zeroed
  else
    std::fill(LETd.data, LETd.data + LETd.N, 0.0);
}

}  // namespace brix
