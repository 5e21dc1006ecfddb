// Import of one "material" block of the input into the registry.
#include <iostream>
#include <sstream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/material_settings.h"
#include "core/physics_settings.h"
#include "core/verbosity.h"
#include "input/definition_list.h"
#include "input/known_symbols.h"
#include "input/parameter_conflicts.h"
#include "input/string_tools.h"
#include "materials/material_manager.h"

namespace brix {

namespace {

// Index into Verbose for material messages; a value above 0 announces each computed radiation
// length.
constexpr int kVerboseMaterials = 4;

// Error codes of a material block, each with its documented message lines.
enum ImportError { E10 = 10, E100 = 100, E120 = 120, E125 = 125, E150 = 150, E151 = 151, E160 = 160,
                   // Each value picks one message branch of importError; any other value prints
                   // only the location line.
                   E200 = 200, E300 = 300, E500 = 500 };

// True when one of the definitions is a definition of name (left side trimmed).
bool defines(const DefinitionList& defs, const std::string& name) { return !findParamLines(defs, name).empty(); }

// The block being read and, for a block generated from a calibration row, that row and where it stands.
struct Source {
  ParsedBlock* block;
  std::string where;  // "line 4 of calib.inp"; empty for a block of the input
  std::string row;    // the row as written
};

// The last line of every import error: where the definition stands.
void writeWhere(std::ostream& err, const Source& src) {
  // A calibration row is named by its text and place; a block of the input by its name and first
  // line.
  if (!src.where.empty())
    err << "(in the calibration row \"" << src.row << "\" at " << src.where << ")\n";
  else
    err << "(in block \"" << src.block->name << "\" starting at input "
        << src.block->lineName(src.block->firstLine) << ")\n";
}

// Reports an import error in red on the error stream, names the block and ends the run with status 1.
[[noreturn]] void importError(int code, const Source& src, const std::string& ID,
                              const DefinitionList& remaining) {
  // Every path ends with the location line and haltWithError, so no caller continues after it. E10
  // and E100 quote the whole block, or only the row when the block was generated from one.
  ParsedBlock* block = src.block;
  std::ostream& err = std::cerr;
  const std::string header = "Error in the definition of material: " + ID + "\n";
  err << redcolor;
  switch (code) {
    case E10:
      err << "Error: ID is missing in material definition: \n"
          << (src.row.empty() ? block->getContent() : src.row) << "\n";
      break;
    case E100:
      err << "Error in material definition: \n" << (src.row.empty() ? block->getContent() : src.row) << "\n";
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
      err << header
          << "basedOn copies the base material, its composition and its stopping-power tables, so fractions or "
             "weights cannot be given with it:\n"
             "keep basedOn and leave the composition out (rho and RSP or RMSP adjust the copy), or leave basedOn "
             "out and give the material tables of its own (BRIXSPTABLES or fSPTablesDir)\n";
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
      // The unparsed definitions go to standard output in normal colour. The unknown-symbol check
      // then runs over the block's parameter names before red is restored for the location line.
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
  writeWhere(err, src);
  err << normalcolor;
  err.flush();
  haltWithError();
}

// Uses default stream formatting with six significant digits, so 1.6 / 1.92 prints as 0.833333.
std::string shortNumber(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// The value text of the definition of name as written ("0", "nan", "1e-50"): what a message quotes.
std::string writtenValue(const DefinitionList& defs, const std::string& name) {
  // The first definition whose trimmed left side equals name wins, and its value is returned
  // trimmed; the result is empty when name is absent. Callers pass initialDefs, the copy taken
  // before any parameter was read.
  for (const std::string& d : defs) {
    const std::size_t eq = d.find('=');
    if (eq != std::string::npos && trim(d.substr(0, eq)) == name) return trim(d.substr(eq + 1));
  }
  return "";
}

// A value the block gives that no material can have: the key, the value as written, why and what to do.
[[noreturn]] void valueError(const Source& src, const std::string& ID, const std::string& key,
                             const std::string& written, const std::string& problem,
                             const std::string& advice) {
  // Standard output is flushed first so earlier messages appear before the error. The message
  // gives key = value as written, the fragment from the range check, the advice and the location.
  std::cout.flush();
  std::cerr << "\n"
            << redcolor << "Error in the definition of material: " << ID << "\n"
            << key << " = " << written << " " << problem << "\n"
            << advice << "\n";
  writeWhere(std::cerr, src);
  std::cerr << normalcolor;
  std::cerr.flush();
  haltWithError();
}

// Where a material is defined, as messages name it.
std::string definitionPlace(const Source& src) {
  // Returns the calibration row's place when there is one, otherwise the block's first input line.
  return src.where.empty() ? src.block->lineName(src.block->firstLine) : src.where;
}

}  // namespace

// Every parameter line is split at ';' into single definitions, blank pieces dropped, and the full
// list is kept in initialDefs for conflict checks and quoting. The known-symbols stack pushed here
// is popped on both normal returns; error paths halt instead.
void MaterialManager::import(ParsedBlock* block, const std::string& where, const std::string& row) {
  const Source src{block, where, row};
  pushKnownSymbolsStack();
  DefinitionList defs;
  for (const std::string& line : block->getParamLines())
    for (const std::string& piece : strtokens(line, ";"))
      if (!emptyline(piece)) defs.push_back(piece);
  const DefinitionList initialDefs = defs;

  Material mat;
  std::string basedOn;
  getParam_Unique(defs, "basedOn", basedOn, std::string(""));
  // An unknown base defers the block: a copy goes to deferredBlocks and nothing more is read. A
  // known base is copied whole, including composition, Lrad and RMSP, and is marked active.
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
  // HU is read before ID because an HU material may omit its ID; the value must fit the signed
  // 16-bit range.
  if (getParam_Unique(defs, "HU", HU, kNoHU) != 0) importError(E100, src, mat.ID, defs);
  const bool hasHU = HU != kNoHU;
  if (hasHU && (HU < -32768 || HU > 32767)) importError(E300, src, mat.ID, defs);

  std::string ID;
  getParam_Unique(defs, "ID", ID, std::string(""));
  // A first definition without '=' is taken as a bare ID, so "Bone; rho=1.9" names the material
  // Bone.
  if (ID.empty() && !defs.empty() && defs.front().find('=') == std::string::npos) {
    ID = trim(defs.front());
    defs.erase(defs.begin());
  }
  // Only HU materials may lack an ID; they are named from their HU further down.
  if (ID.empty() && !hasHU) importError(E10, src, ID, defs);
  mat.ID = ID;

  int rc = 0;
  rc |= getParam_Unique(defs, "longName", mat.longName, mat.longName);
  rc |= getParam_Unique(defs, "chemicalFormula", mat.chemicalFormula, mat.chemicalFormula);
  // HU materials start at 75 eV. A given Ipot replaces that and is range-checked, and a positive
  // HUIonizPotential then overrides both.
  if (hasHU) mat.Ipot = 75.f;
  const bool ipotGiven = isParamPresent(defs, "Ipot");
  rc |= getParam_Unique(defs, "Ipot", mat.Ipot, mat.Ipot);
  // The rc == 0 test keeps a value that failed to parse from being range-checked; the parse
  // failure is reported by the E100 check below.
  if (rc == 0 && ipotGiven) {
    if (const std::string problem = meanExcitationEnergyProblem(mat.Ipot); !problem.empty())
      valueError(src, ID.empty() ? HU_to_String(HU) : ID, "Ipot", writtenValue(initialDefs, "Ipot"), problem,
                 "The mean excitation energy is given in eV (water 75, air 85.7, aluminium 166, lead 823).");
  }
  if (hasHU && HUIonizPotential > 0) mat.Ipot = HUIonizPotential;
  const bool lradGiven = isParamPresent(defs, "Lrad");
  rc |= getParam_Unique(defs, "Lrad", mat.Lrad, mat.Lrad);
  if (rc == 0 && lradGiven) {
    const std::string problem = radiationLengthProblem(mat.Lrad);
    if (!problem.empty())
      valueError(
          src, ID.empty() ? HU_to_String(HU) : ID, "Lrad", writtenValue(initialDefs, "Lrad"), problem,
          "The radiation length is given in g/cm2 (water 36.08, air 36.62, aluminium 24.01, lead 6.37); "
          "leave Lrad out to have it computed from the composition.");
  }
  if (detectConflictingParams(initialDefs, "RMSP", "RSP")) importError(E160, src, ID, defs);
  rc |= getParam_Unique(defs, "RMSP", mat.RMSP, mat.RMSP);
  if (rc != 0) importError(E100, src, ID, defs);

  // rho is required. A negative value ends here with E100, while 0, NaN and out-of-range values
  // reach densityProblem, which names the reason.
  if (getParam_Unique_Required(defs, "rho", mat.rho) != 0 || mat.rho < 0) {
    std::cerr << "\nA mass density value (>0) must be supplied" << std::endl;
    importError(E100, src, ID, defs);
  }
  if (const std::string problem = densityProblem(mat.rho); !problem.empty())
    valueError(src, ID.empty() ? HU_to_String(HU) : ID, "rho", writtenValue(initialDefs, "rho"), problem,
               "The mass density is given in g/cm3 (water 1, air 0.0012, cortical bone 1.92).");
  // rc restarts here, so a failed RSP parse skips the stopping-power check and is reported by the
  // E100 check after the composition is read.
  rc = 0;
  const bool rspGiven = isParamPresent(defs, "RSP");
  if (rspGiven) {
    rc |= getParam_Unique(defs, "RSP", mat.RMSP, 1.f);
    // Converts RSP to RMSP: RSP 1.6 with rho 1.92 gives RMSP 0.833, which the error text quotes
    // beside the written RSP.
    if (mat.rho > 0) mat.RMSP /= mat.rho;
  }
  // A relative stopping power scales every stopping-power table of the material: one no material has (0,
  // NaN, 1e30) stops every track or none, with a dose at status 0 or an error naming an internal table.
  if (rc == 0 && (rspGiven || isParamPresent(initialDefs, "RMSP"))) {
    // Only a given RSP or RMSP is checked; a value inherited through basedOn is not.
    if (const std::string problem = relativeStoppingPowerProblem(mat.RMSP); !problem.empty())
      valueError(src, ID.empty() ? HU_to_String(HU) : ID, rspGiven ? "RSP" : "RMSP",
                 writtenValue(initialDefs, rspGiven ? "RSP" : "RMSP") +
                     (rspGiven ? " (RMSP = RSP / rho = " + shortNumber(mat.RMSP) + ")" : std::string()),
                 problem,
                 "RMSP is the mass stopping power relative to water's (aluminium 0.81, lead 0.56), RSP = rho x RMSP.");
  }

  // E151 refuses fractions or weights alongside basedOn because the copied base already carries a
  // composition.
  const bool hasFractions = defines(initialDefs, "fractions");
  const bool hasWeights = defines(initialDefs, "weights");
  if (hasFractions && hasWeights) importError(E150, src, ID, defs);
  if (defines(initialDefs, "basedOn") && (hasFractions || hasWeights)) importError(E151, src, ID, defs);

  std::vector<std::string> symbols;
  std::vector<float> fractions, weights;
  rc |= getParam_Unique(defs, "composition", symbols, std::vector<std::string>{});
  rc |= getParam_Unique(defs, "fractions", fractions, std::vector<float>{});
  rc |= getParam_Unique(defs, "weights", weights, std::vector<float>{});
  if (rc != 0) importError(E100, src, ID, defs);
  for (std::string& s : symbols) trim(s);

  bool useFractions = hasFractions;
  // A single symbol with neither list is a pure element at 100 percent.
  if (!hasFractions && !hasWeights && symbols.size() == 1) {
    fractions = {100.f};
    useFractions = true;
  }
  // Fractions and weights are in percent, so 100 becomes 1. Non-positive entries are dropped
  // before the other set and the means are derived. With several symbols and neither list, no
  // element is added.
  if (useFractions) {
    if (fractions.size() != symbols.size()) importError(E120, src, ID, defs);
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      Element e = getElement(symbols[i]);
      e.x = fractions[i] / 100.f;
      if (e.x > 0) mat.composition.push_back(e);
    }
    mat.massFractionFromNumberFraction();
    mat.meanZAFromComposition();
  } else if (hasWeights) {
    if (weights.size() != symbols.size()) importError(E125, src, ID, defs);
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      Element e = getElement(symbols[i]);
      e.w = weights[i] / 100.f;
      if (e.w > 0) mat.composition.push_back(e);
    }
    mat.numberFractionFromMassFraction();
    mat.meanZAFromComposition();
  }

  // HU materials are always mixtures and take the next UID from uidBaseHUMat; an ID that encodes
  // an HU must encode this one. The link table is sized on first use, and the link for this HU
  // records the UID and the defined flag.
  if (hasHU) {
    mat.HU = HU;
    mat.type = 3;
    mat.UID = uidBaseHUMat++;
    int idHU = kNoHU;
    if (isMatID_HU(mat.ID, idHU) && idHU != HU) {
      std::cerr << redcolor << "assigned HU and matID are inconsistent" << normalcolor << std::endl;
      importError(E100, src, mat.ID, defs);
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

  // The duplicate check comes after HU naming so generated IDs are checked too. Any definition
  // still left in defs is unknown and ends the run with E500.
  if (findMat(mat.ID) >= 0) importError(E200, src, mat.ID, defs);
  if (!defs.empty()) importError(E500, src, mat.ID, defs);
  mat.definedAt = definitionPlace(src);
  // No radiation length given, none inherited: the composition's (Tsai). Without one the scattering step
  // limit would be 0 and every track would end at the step cap.
  if (!lradGiven && !(mat.Lrad > 0)) {
    // Only a positive result is stored; a composition with no usable element leaves Lrad at 0.
    const double X0 = mat.radiationLengthFromComposition();
    if (X0 > 0) {
      mat.Lrad = static_cast<float>(X0);
      if (Verbose[kVerboseMaterials] > 0)
        std::cout << "material " << mat.ID << " (" << mat.definedAt
                  << "): no radiation length given (Lrad); computed from its composition: " << mat.Lrad
                  << " g/cm2" << std::endl;
    }
  }
  materials.push_back(std::move(mat));
  popKnownSymbolsStack();
}

}  // namespace brix
