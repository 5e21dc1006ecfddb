// Import of one "material" block of the input into the registry.
#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/material_settings.h"
#include "core/physics_settings.h"
#include "input/definition_list.h"
#include "input/known_symbols.h"
#include "input/parameter_conflicts.h"
#include "input/string_tools.h"
#include "materials/material_manager.h"

namespace brix {

namespace {

// Error codes of a material block, each with its documented message lines.
enum ImportError { E10 = 10, E100 = 100, E120 = 120, E125 = 125, E150 = 150, E151 = 151, E160 = 160,
                   E200 = 200, E300 = 300, E500 = 500 };

// True when one of the definitions is a definition of name (left side trimmed).
bool defines(const DefinitionList& defs, const std::string& name) { return !findParamLines(defs, name).empty(); }

// Reports an import error in red on the error stream, names the block and ends the run with status 1.
[[noreturn]] void importError(int code, ParsedBlock* block, const std::string& ID, const DefinitionList& remaining) {
  std::ostream& err = std::cerr;
  const std::string header = "Error in the definition of material: " + ID + "\n";
  err << redcolor;
  switch (code) {
    case E10:
      err << "Error: ID is missing in material definition: \n" << block->getContent() << "\n";
      break;
    case E100:
      err << "Error in material definition: \n" << block->getContent() << "\n";
      break;
    case E120:
      err << header << "composition and fractions must be both defined and equal in length\n";
      break;
    case E125:
      err << header << "composition and weights must be both defined and equal in length\n";
      break;
    case E150:
      err << header << "weights and fractions are mutually exclusive\n";
      break;
    case E151:
      err << header;
      break;
    case E160:
      err << header << "relative stopping power (RSP) and relative mass stopping power (RMSP) are mutually "
                       "exclusive\n"
          << "the connecting formula is: RSP = rho * RMSP\n";
      break;
    case E200:
      err << header << "Duplicated ID: a material with the same ID has been already defined!\n";
      break;
    case E300:
      err << header << "assigned HU value is outside allowed range [-32768,+32767]\n";
      break;
    case E500: {
      err << "Error in material definition\n"
          << "Mat ID = " << ID << " \n"
          << "Unknown parameters were found, which have not been parsed:\n";
      err << normalcolor;
      for (const std::string& d : remaining) std::cout << d << "\n";
      std::cout.flush();
      detectUnknownSymbols(block->parNames(), join(getKnownSymbols(), " "), "");
      err << redcolor;
      break;
    }
    default:
      break;
  }
  // Where the block is: its name and first input line.
  err << "(in block \"" << block->name << "\" starting at input " << block->lineName(block->firstLine) << ")\n";
  err << normalcolor;
  err.flush();
  haltWithError();
}

}  // namespace

void MaterialManager::import(ParsedBlock* block) {
  pushKnownSymbolsStack();
  DefinitionList defs;
  for (const std::string& line : block->getParamLines())
    for (const std::string& piece : strtokens(line, ";"))
      if (!emptyline(piece)) defs.push_back(piece);
  const DefinitionList initialDefs = defs;

  Material mat;
  std::string basedOn;
  getParam_Unique(defs, "basedOn", basedOn, std::string(""));
  if (!basedOn.empty()) {
    const int ibase = findMat(basedOn);
    if (ibase < 0) {
      deferredBlocks.push_back(*block);
      popKnownSymbolsStack();
      return;
    }
    mat = materials[static_cast<std::size_t>(ibase)];
    mat.basedOn = basedOn;
    materials[static_cast<std::size_t>(ibase)].isActive = true;
  }

  int HU = kNoHU;
  if (getParam_Unique(defs, "HU", HU, kNoHU) != 0) importError(E100, block, mat.ID, defs);
  const bool hasHU = HU != kNoHU;
  if (hasHU && (HU < -32768 || HU > 32767)) importError(E300, block, mat.ID, defs);

  std::string ID;
  getParam_Unique(defs, "ID", ID, std::string(""));
  if (ID.empty() && !defs.empty() && defs.front().find('=') == std::string::npos) {
    ID = trim(defs.front());
    defs.erase(defs.begin());
  }
  if (ID.empty() && !hasHU) importError(E10, block, ID, defs);
  mat.ID = ID;

  int rc = 0;
  rc |= getParam_Unique(defs, "longName", mat.longName, mat.longName);
  rc |= getParam_Unique(defs, "chemicalFormula", mat.chemicalFormula, mat.chemicalFormula);
  if (hasHU) mat.Ipot = 75.f;
  rc |= getParam_Unique(defs, "Ipot", mat.Ipot, mat.Ipot);
  if (hasHU && HUIonizPotential > 0) mat.Ipot = HUIonizPotential;
  rc |= getParam_Unique(defs, "Lrad", mat.Lrad, mat.Lrad);
  if (detectConflictingParams(initialDefs, "RMSP", "RSP")) importError(E160, block, ID, defs);
  rc |= getParam_Unique(defs, "RMSP", mat.RMSP, mat.RMSP);
  if (rc != 0) importError(E100, block, ID, defs);

  if (getParam_Unique_Required(defs, "rho", mat.rho) != 0 || mat.rho < 0) {
    std::cerr << "\nA mass density value (>0) must be supplied" << std::endl;
    importError(E100, block, ID, defs);
  }
  rc = 0;
  if (isParamPresent(defs, "RSP")) {
    rc |= getParam_Unique(defs, "RSP", mat.RMSP, 1.f);
    if (mat.rho > 0) mat.RMSP /= mat.rho;
  }

  const bool hasFractions = defines(initialDefs, "fractions");
  const bool hasWeights = defines(initialDefs, "weights");
  if (hasFractions && hasWeights) importError(E150, block, ID, defs);
  if (defines(initialDefs, "basedOn") && (hasFractions || hasWeights)) importError(E151, block, ID, defs);

  std::vector<std::string> symbols;
  std::vector<float> fractions, weights;
  rc |= getParam_Unique(defs, "composition", symbols, std::vector<std::string>{});
  rc |= getParam_Unique(defs, "fractions", fractions, std::vector<float>{});
  rc |= getParam_Unique(defs, "weights", weights, std::vector<float>{});
  if (rc != 0) importError(E100, block, ID, defs);
  for (std::string& s : symbols) trim(s);

  bool useFractions = hasFractions;
  if (!hasFractions && !hasWeights && symbols.size() == 1) {
    fractions = {100.f};
    useFractions = true;
  }
  if (useFractions) {
    if (fractions.size() != symbols.size()) importError(E120, block, ID, defs);
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      Element e = getElement(symbols[i]);
      e.x = fractions[i] / 100.f;
      if (e.x > 0) mat.composition.push_back(e);
    }
    mat.massFractionFromNumberFraction();
    mat.meanZAFromComposition();
  } else if (hasWeights) {
    if (weights.size() != symbols.size()) importError(E125, block, ID, defs);
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      Element e = getElement(symbols[i]);
      e.w = weights[i] / 100.f;
      if (e.w > 0) mat.composition.push_back(e);
    }
    mat.numberFractionFromMassFraction();
    mat.meanZAFromComposition();
  }

  if (hasHU) {
    mat.HU = HU;
    mat.type = 3;
    mat.UID = uidBaseHUMat++;
    int idHU = kNoHU;
    if (isMatID_HU(mat.ID, idHU) && idHU != HU) {
      std::cerr << redcolor << "assigned HU and matID are inconsistent" << normalcolor << std::endl;
      importError(E100, block, mat.ID, defs);
    }
    if (mat.ID.empty()) {
      mat.ID = HU_to_String(HU);
      mat.longName = "CT scan material";
      mat.chemicalFormula = "";
    }
    if (HUlinks.size() != static_cast<std::size_t>(kNumHULinks)) HUlinks.resize(kNumHULinks);
    HUlink& link = huLink(HU);
    link.UID = mat.UID;
    link.flags |= kHUDefined;
  }

  if (findMat(mat.ID) >= 0) importError(E200, block, mat.ID, defs);
  if (!defs.empty()) importError(E500, block, mat.ID, defs);
  materials.push_back(std::move(mat));
  popKnownSymbolsStack();
}

}  // namespace brix
