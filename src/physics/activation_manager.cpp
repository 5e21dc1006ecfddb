/*
 * Reads the "activation" block, finds one cross-section table per target element and product
 * isotope, and turns the tables into the flat arrays that step scoring reads. import parses and
 * checks the settings, collects the elements present in the run's materials, and loads either the
 * user's or the built-in table for each element and isotope as userCSPolicy decides. It then hands
 * the aligned lists to InitialiseManager, which resamples csLUT, groups pathways by Z in
 * ZActivators, computes per-material mean masses, lays out the switchboard in two passes and
 * checks the scored regions. ScoreMat and get_cs interpolate on the resampled grid, and
 * getRescalingWeights turns their sums into nuclei per voxel.
 */
#include "physics/activation_manager.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "core/colors.h"
#include "core/data_manager.h"
#include "core/element_symbols.h"
#include "core/fatal_error.h"
#include "core/path_utils.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "geometry/region_manager.h"
#include "input/definition_list.h"
#include "input/input_location.h"
#include "input/known_symbols.h"
#include "input/line_readers.h"
#include "input/parsed_block.h"
#include "input/string_tools.h"
#include "materials/material_manager.h"

namespace brix {

namespace {

// Divides the fraction-weighted element masses in InitialiseManager, so that meanAtomicMass comes
// out in u.
constexpr double kMeVPerU = 931.494028;            //!< MeV per unified atomic mass unit
// Used in getRescalingWeights: rho [g/cm3] * this / mean mass [u] gives atoms per cm3 scaled by
// 1e-27, ready to multiply sums of mb * cm.
constexpr double kAtomsPerMolTimesMb = 6.0221409e-4;  //!< Avogadro's number [1/mol] x 1e-27 [cm2/mb]
constexpr int kMaxZ = 99;                           //!< pathways are searched for Z = 1 .. 99
const char* const kGeant4Version = "Geant4.10.06.03";

int verbose() { return Verbose[kVerbosityActivation]; }

// A letter, then either a digit and at most two more digits, or a letter and at most three digits.
bool acceptableIsotopeName(const std::string& s) {
  auto alpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  if (s.size() < 2 || !alpha(s[0])) return false;
  const bool second = digit(s[1]);
  if (!second && !alpha(s[1])) return false;
  // Digit-second names allow 4 characters and letter-second names 5. "C11" passes (3 <= 4) and
  // "Tc99" passes (4 <= 5), but "Tc99m" fails on its trailing letter and "C" fails the size test.
  if (s.size() > (second ? 4u : 5u)) return false;
  for (std::size_t i = 2; i < s.size(); ++i)
    if (!digit(s[i])) return false;
  return true;
}

// Block errors end the process at once, status 1, without the engine's halt routine.
std::string withLineEnd(const std::string& text) {
  // An empty text stays empty; otherwise exactly one trailing newline is ensured, so the location
  // text starts on its own line.
  return text.empty() || text.back() == '\n' ? text : text + "\n";
}

// first is printed before "Error:", for example "X1: not an acceptable isotope name\n" from the
// isotope check in import.
[[noreturn]] void blockError(ParsedBlock* block, const std::string& first = "") {
  std::cerr << redcolor << first << "Error:  \n"
            << withLineEnd(block->getContent()) << "(in the activation block starting at " << blockLineName(*block) << ")"
            << normalcolor << "\n";
  std::cerr.flush();
  endProcess(kExitError, false);
}

[[noreturn]] void noUsableTables() {
  std::cerr << redcolor << "WARNING: activation manager found no useable cross sections/had no isotopes to score\n"
            << "exiting brix\n"
            << normalcolor;
  std::cerr.flush();
  endProcess(kExitError, false);
}

// Where the tables of an isotope were looked for, for the warning that none was found: the first few
// files, then how many more.
std::string lookedForText(const std::vector<std::string>& files, const std::string& policy, const std::string& userDir) {
  // With 6 files tried, the text names the first 4 and ends " and 2 more".
  constexpr std::size_t kShown = 4;
  if (files.empty()) return "no material of the run holds an element (composition) whose tables could be looked for";
  std::string text = "no table was found: looked for ";
  for (std::size_t i = 0; i < files.size() && i < kShown; ++i) text += (i > 0 ? ", " : "") + files[i];
  if (files.size() > kShown) text += " and " + std::to_string(files.size() - kShown) + " more";
  if (policy == "only")
    text += " (userCSPolicy = only reads the user's tables alone, from userCSPath = " + userDir + ")";
  return text;
}

// Z_names is indexed from 0, so Z must be at least 1; callers only pass Z from 1 to kMaxZ that
// some material holds.
std::string symbolOf(int Z) { return ShortElementNames::Z_names[static_cast<std::size_t>(Z - 1)]; }

// A table that fails its checks: the table (with its repository for a built-in one), the line and the value,
// the reason and what the run would have done without it. Status 1.
[[noreturn]] void rejectedTable(const CSFormatException& e, const std::string& table,
                                const std::string& element, const std::string& isotope, bool builtIn) {
  // Flushes stdout first, so the error follows any progress text already written there.
  std::cout.flush();
  std::cerr << redcolor << "Error: activation cross-section table " << table;
  if (e.line > 0) std::cerr << ", line " << e.line;
  if (!e.value.empty()) std::cerr << " (" << e.value << ")" << byteOrderMarkNote(e.value);
  std::cerr << ": " << e.what() << ".\nThe activation of " << isotope << " from " << element
            << " would be scored "
            << (builtIn
                    ? "without this pathway: the installation's table is damaged; reinstall it, or point "
                      "userCSPath at a table of your own with userCSPolicy = yes."
                    : "with another table than this one: correct it, or remove it to use the built-in one.")
            << normalcolor << std::endl;
  endProcess(kExitError, false);
}

// An empty line ends a two-column table and what follows it is not read: a note there is what it is for, but
// rows of numbers there may have been meant as part of the table. The table is read as written; said once.
void warnRowsAfterTheEnd(const CrossSectionLoader& t) {
  // ignoredRowLine 0 means the loader saw no row-like line after the terminating empty line.
  if (t.ignoredRowLine == 0) return;
  std::cout.flush();
  if (verbose() == 0) std::cerr << "\n";  // the console line "Activation: " waits for its "OK"
  std::cerr << orangecolor << "Warning: activation cross-section table " << t.fileName << ": line " << t.endLine
            << " holds no row (it is empty or lacks two numbers) and ends the table, so line " << t.ignoredRowLine
            << ", which reads as a row, and the lines after it are not read: the table ends at "
            << t.energies.back() << " MeV. If those rows belong to the table, remove line " << t.endLine
            << normalcolor << std::endl;
}

}  // namespace

// A function-local static, so the first call constructs it and C++11 makes that initialisation
// thread-safe.
ActivationManager& ActivationManager::GetActivationManager() {
  static ActivationManager instance;
  return instance;
}

int ActivationManager::import(ParsedBlock* block) {
  // Paired with popKnownSymbolsStack below; every error path in between ends the process, so the
  // pop is only needed on success.
  pushKnownSymbolsStack();
  DefinitionList defs = blockDefinitions(block);

  // isotopes
  std::vector<std::string> list;
  // The list is trimmed before acceptableIsotopeName checks it further down, so surrounding blanks
  // never cause a rejection.
  if (getParam_Unique(defs, "isotopes", list, std::vector<std::string>{"C11", "N13", "O15"}) != 0)
    blockError(block);
  isotopes.clear();
  for (std::string s : list) isotopes.push_back(trim(s));

  if (getParam_Unique(defs, "userCSPolicy", userCSPolicy, std::string("no")) != 0) blockError(block);
  // An unknown policy is not an error: it is reported on stdout and replaced by "no".
  if (userCSPolicy == "only") {
    if (verbose() >= 3) std::cout << "Only using user defined cross sections\n";
  } else if (userCSPolicy == "yes") {
    if (verbose() >= 3) std::cout << "Using Geant4 and user defined cross sections, user cross sections prioritised\n";
  } else if (userCSPolicy == "no") {
    if (verbose() >= 3) std::cout << "Only using Geant4 based cross sections\n";
  } else {
    std::cout << "userCSPolicy='" << userCSPolicy << "' not supported\n"
              << "Currently only supports: 'yes', 'no', 'only'\n"
              << "Setting to default: 'no'\n";
    userCSPolicy = "no";
  }

  std::string version;
  if (getParam_Unique(defs, "physicsGeant4Version", version, std::string(kGeant4Version)) != 0) blockError(block);
  // Any other version is reported and replaced, so crossSectionDir always uses kGeant4Version.
  if (version != kGeant4Version) {
    std::cout << "Geant4 physics, " << version << " not supported\n"
              << "Currently only supports: '" << kGeant4Version << "'\n"
              << "Setting to default: '" << kGeant4Version << "'\n";
    version = kGeant4Version;
  }

  if (getParam_Unique(defs, "hadronicPhysicsModel", hadronicPhysicsModel, std::string("BIC")) != 0)
    blockError(block);
  // Unlike the version, an unsupported model stops the run, since no built-in directory exists for
  // it.
  if (hadronicPhysicsModel != "BIC") {
    std::cout << "Activation physics " << hadronicPhysicsModel << " not supported\n"
              << "Currently only supports: 'BIC'\n";
    blockError(block);
  }
  crossSectionDir = joinPath("data", "activation", version, hadronicPhysicsModel);

  if (getParam_Unique(defs, "userCSPath", userCSPath, std::string("data")) != 0) blockError(block);
  for (const std::string& s : isotopes)
    if (!acceptableIsotopeName(s)) blockError(block, s + ": not an acceptable isotope name\n");
  if (getParam_Unique(defs, "outputInterpolatedCS", outputInterpolatedCS, false) != 0) blockError(block);

  if (verbose() >= 3) {
    std::cout << "\nActivation package has the following options set:\n\nSearching for cross sections in:\n";
    if (userCSPolicy != "no") std::cout << "USERCROSSSECTIONDIR  = " << userCSPath << "\n";
    if (userCSPolicy != "only") std::cout << "CROSSSECTIONDIR      = " << crossSectionDir << "\n";
    std::cout << "\nIsotopes to score:\n";
    for (const std::string& s : isotopes) std::cout << "\t" << s << "\n";
    std::cout << "\n";
  }

  // A definition that none of the getParam_Unique calls consumed ends the run, naming where the
  // block starts.
  if (reportUnparsedDefinitions(defs, block, "activation")) {
    std::cerr << redcolor << "(in the activation block starting at " << blockLineName(*block) << ")" << normalcolor
              << "\n";
    endProcess(kExitError, false);
  }
  popKnownSymbolsStack();

  // Elements present in any material, whatever their fraction.
  bool present[kMaxZ + 1] = {};
  int Zmax = 0;
  for (const Material& m : matManager.materials)
    for (const Element& e : m.composition) {
      // Z is stored as float and rounded to the nearest integer; values outside 1..99 are ignored.
      // Zmax becomes the highest Z present and sizes ZActivators.
      const int Z = static_cast<int>(e.Z + 0.5f);
      if (Z >= 1 && Z <= kMaxZ) present[Z] = true;
    }
  if (verbose() >= 5) std::cout << "Zlist = ";
  for (int Z = 1; Z <= kMaxZ; ++Z)
    if (present[Z]) {
      Zmax = Z;
      if (verbose() >= 5) std::cout << Z << " ";
    }
  if (verbose() >= 5) std::cout << "\nZmax = " << Zmax << "\n";

  std::vector<int> Zlist;
  std::vector<std::string> names;
  std::vector<CrossSectionLoader> loaders;
  std::vector<bool> found(isotopes.size(), false);
  std::vector<std::vector<std::string>> lookedFor(isotopes.size());  // the tables tried, by isotope
  // Z ascending, then isotopes in block order; this fixes the order of loaders, Zlist and names,
  // and therefore the csLUT row of each pathway.
  for (int Z = 1; Z <= kMaxZ; ++Z) {
    if (!present[Z]) continue;
    for (std::size_t k = 0; k < isotopes.size(); ++k) {
      // For Z = 6 and isotope C11 the file is "/cs_" + symbolOf(6) + "_C11.txt", looked up under
      // both directories.
      const std::string name = "/cs_" + symbolOf(Z) + "_" + isotopes[k] + ".txt";
      const std::string builtIn = crossSectionDir + name;
      const std::string userPath = userCSPath + name;
      if (verbose() >= 5) std::cout << "looking for: " << name << "  " << Z << " \t" << builtIn << "\t" << userPath << "\n";
      // The user table is probed by opening it on disk; the built-in one is read through
      // dataManager, and empty text counts as absent.
      const bool userOpens = std::ifstream(userPath).good();
      const std::string builtInText = dataManager.getTextFile(builtIn);
      const bool builtInAvailable = !builtInText.empty();
      auto loadBuiltIn = [&](CrossSectionLoader& out) {
        std::istringstream text(builtInText);
        out = CrossSectionLoader(builtIn, text);
      };
      // The candidates are recorded per policy whether or not they exist, so the warning for a
      // missing isotope lists every place tried.
      if (userCSPolicy != "no") lookedFor[k].push_back(userPath);
      if (userCSPolicy != "only")
        lookedFor[k].push_back(builtIn + (dataManager.path.empty() ? "" : " in " + dataManager.path));
      CrossSectionLoader loader;
      bool loaded = false;
      // A table that fails its checks stops the set-up: in place of the user's table the run would score
      // the built-in one (or none), and without a built-in one the pathway, with no word but a comment.
      if (userCSPolicy != "no" && userOpens) {
        try {
          loader = CrossSectionLoader(userPath);
          loaded = true;
          warnRowsAfterTheEnd(loader);
        } catch (const CSFormatException& e) {
          rejectedTable(e, userPath, symbolOf(Z), isotopes[k], false);
        }
      } else if (userCSPolicy != "only" && builtInAvailable) {
        try {
          loadBuiltIn(loader);
          loaded = true;
        } catch (const CSFormatException& e) {
          rejectedTable(e, builtIn + (dataManager.path.empty() ? "" : " in " + dataManager.path), symbolOf(Z),
                        isotopes[k], true);
        }
      }
      // The three lists grow together, so entry i of each describes pathway i, as
      // InitialiseManager requires.
      if (loaded) {
        loaders.push_back(loader);
        Zlist.push_back(Z);
        names.push_back(isotopes[k]);
        found[k] = true;
      } else if (verbose() >= 5) {
        std::cout << "\t" << name << " not found\n";
      }
    }
  }

  // An empty isotope list stops the run at once; otherwise each isotope without any table gets a
  // warning, and only if all are missing does the run stop.
  if (isotopes.empty()) noUsableTables();
  bool any = false;
  for (std::size_t k = 0; k < isotopes.size(); ++k) {
    if (!found[k]) {
      std::cout << "WARNING: No production pathways for activation of '" << isotopes[k] << "'\n";
      std::cout << "\t" << lookedForText(lookedFor[k], userCSPolicy, userCSPath) << "\n";
    }
    any = any || found[k];
  }
  if (!any) noUsableTables();
  if (verbose() >= 5)
    for (std::size_t i = 0; i < loaders.size(); ++i)
      std::cout << "Will score: " << symbolOf(Zlist[i]) << " -> " << names[i] << "\tusing file:  "
                << loaders[i].GetFileName() << "\n";

  InitialiseManager(Zmax, Zlist, names, loaders);
  // Written after InitialiseManager because the output is sampled from csLUT, not from the
  // loaders.
  if (outputInterpolatedCS) OutputInterpolatedCS(joinPath(outputDir, "activation"), Zlist, names);
  return 0;
}

void ActivationManager::InitialiseManager(int Zmax, std::vector<int> Zlist, std::vector<std::string> names,
                                          std::vector<CrossSectionLoader> loaders) {
  // Pathway i is the i-th entry of each list, so differing lengths cannot be matched up.
  if (Zlist.size() != names.size() || names.size() != loaders.size())
    throw std::runtime_error("Inconsistent sizes in ActivationManager::InitialiseManager");
  nCrossSections = static_cast<int>(loaders.size());
  const std::size_t npts = static_cast<std::size_t>(lutNumPoints);
  csLUT.assign(static_cast<std::size_t>(nCrossSections) * npts, 0.f);
  for (std::size_t a = 0; a < loaders.size(); ++a) {
    // Each table is resampled to lutNumPoints points between lutEmin and lutEmax and copied into
    // row a, which starts at a*npts.
    const std::vector<float> row = loaders[a].GenerateLinearLUT(lutNumPoints, lutEmin, lutEmax, true);
    std::copy(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(npts), csLUT.begin() + static_cast<std::ptrdiff_t>(a * npts));
  }

  ZActivators.assign(static_cast<std::size_t>(Zmax > 0 ? Zmax : 0), ZActivator{});
  // scorerNames is sorted, so lower_bound finds each isotope's component. For names {C11, N13,
  // C11, O15}, scorerNames is {C11, N13, O15} and component is {0, 1, 0, 2}.
  scorerNames = unique(names);
  num_scorers = static_cast<int>(scorerNames.size());
  if (verbose() >= 5) std::cout << "num_scorers: " << num_scorers << "\n";
  std::vector<int> component(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    component[i] = static_cast<int>(std::lower_bound(scorerNames.begin(), scorerNames.end(), names[i]) - scorerNames.begin());
  for (std::size_t i = 0; i < Zlist.size(); ++i) {
    // Entry Z-1 of ZActivators collects every pathway of element Z: its csLUT row and its
    // component, in pathway order.
    if (Zlist[i] < 1 || Zlist[i] > Zmax) continue;
    ZActivator& z = ZActivators[static_cast<std::size_t>(Zlist[i] - 1)];
    ++z.numPaths;
    z.csLoc.push_back(static_cast<int>(i));
    z.scorerLoc.push_back(component[i]);
  }

  // Each region's activation scorer gets one component per distinct isotope.
  for (Region& r : regManager.regions) r.scorerManager.updateScorerComponents(activationScorer, num_scorers);

  const std::vector<Material>& mats = matManager.materials;
  meanAtomicMass.assign(mats.size(), 0.0);
  // The mean mass is sum(m*x) over the composition divided by kMeVPerU. A material without
  // elements gets 0, which checkScoredMaterials rejects.
  for (std::size_t m = 0; m < mats.size(); ++m) {
    double sum = 0;
    for (const Element& e : mats[m].composition) sum += static_cast<double>(e.m * e.x);
    meanAtomicMass[m] = sum / kMeVPerU;
  }

  // Rounds Z as in import. Elements with no pathway entry or a zero fraction give null and are
  // skipped by both passes below.
  auto pathsOf = [&](const Element& e) -> const ZActivator* {
    const int Z = static_cast<int>(e.Z + 0.5f);
    if (Z < 1 || Z > Zmax || e.x == 0.f) return nullptr;  // NaN counts as not 0
    return &ZActivators[static_cast<std::size_t>(Z - 1)];
  };
  const bool v5 = verbose() >= 5;
  std::vector<int> maxPaths(static_cast<std::size_t>(num_scorers), 0);
  // First pass: for each material, count pathways per component; maxPaths keeps the largest count
  // of each component over all materials.
  for (std::size_t m = 0; m < mats.size(); ++m) {
    if (v5)
      std::cout << "=================================================================\nimat: " << m << "\t" << mats[m].ID
                << "\n\tiel\tZ\tx\n";
    std::vector<int> count(static_cast<std::size_t>(num_scorers), 0);
    for (std::size_t iel = 0; iel < mats[m].composition.size(); ++iel) {
      const Element& e = mats[m].composition[iel];
      if (v5) std::cout << "\t++++++++++++++++++++++++++++++++++++++++++++\n";
      if (v5 && e.x != 0.f) std::cout << "\t" << iel << "\t" << e.Z << "\t" << e.x << "\n";
      const ZActivator* z = pathsOf(e);
      if (z == nullptr) continue;
      for (int p = 0; p < z->numPaths; ++p) {
        if (v5 && p == 0) std::cout << "\t\t------------------------------\n\t\tipath\tscorerLoc\tcsLoc\n";
        if (v5) std::cout << "\t\t" << p << "\t" << z->scorerLoc[static_cast<std::size_t>(p)] << "\t" << z->csLoc[static_cast<std::size_t>(p)] << " \n";
        ++count[static_cast<std::size_t>(z->scorerLoc[static_cast<std::size_t>(p)])];
      }
    }
    if (v5) {
      std::cout << "\t";
      for (int c : count) std::cout << c << " ";
      std::cout << "\n";
    }
    for (std::size_t j = 0; j < count.size(); ++j) maxPaths[j] = std::max(maxPaths[j], count[j]);
  }
  int maxMaxPaths = 0;
  for (int c : maxPaths) maxMaxPaths = std::max(maxMaxPaths, c);
  pathStride = 2;
  // Each cell holds a count/pad pair followed by one (row, x) pair per pathway. With maxMaxPaths =
  // 3 that is 8 floats, and with 3 components materialStride = 24.
  scorerStride = 2 * maxMaxPaths + 2;
  materialStride = num_scorers * scorerStride;
  materialScorerCSSwitchboard.assign(mats.size() * static_cast<std::size_t>(materialStride), 0.f);
  if (v5) {
    std::cout << "maxPaths ";
    for (int c : maxPaths) std::cout << c << " ";
    std::cout << "\nmaxMaxPaths = " << maxMaxPaths << "\nnum of elements in materialScorerCSSwitchboard "
              << mats.size() * static_cast<std::size_t>(materialStride) << "\n";
  }
  // Second pass over the same elements in the same way: the count in cell[0] is raised and the
  // pathway stored at cell[2c], cell[2c+1]. Since the first pass counted exactly these pathways, c
  // stays within maxMaxPaths.
  for (std::size_t m = 0; m < mats.size(); ++m)
    for (const Element& e : mats[m].composition) {
      const ZActivator* z = pathsOf(e);
      if (z == nullptr) continue;
      for (int p = 0; p < z->numPaths; ++p) {
        float* cell = &materialScorerCSSwitchboard[m * static_cast<std::size_t>(materialStride) +
                                                   static_cast<std::size_t>(z->scorerLoc[static_cast<std::size_t>(p)] * scorerStride)];
        const int c = static_cast<int>(cell[0]) + 1;
        cell[0] = static_cast<float>(c);
        cell[2 * c] = static_cast<float>(z->csLoc[static_cast<std::size_t>(p)]);
        cell[2 * c + 1] = e.x;
      }
    }
  // Debug dump: each material's cells as [fraction, row] pairs, padded with hashes up to
  // maxMaxPaths.
  if (v5)
    for (std::size_t m = 0; m < mats.size(); ++m) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%4d : ", static_cast<int>(m));
      std::cout << buf;
      for (int j = 0; j < num_scorers; ++j) {
        std::cout << "| ";
        for (int p = 0; p < maxMaxPaths; ++p) {
          if (p < getNumPaths(static_cast<int>(m), j)) {
            std::snprintf(buf, sizeof buf, "[%.2f,%2d] ", static_cast<double>(getFractionalWeight(static_cast<int>(m), j, p)),
                          getCSLocation(static_cast<int>(m), j, p));
            std::cout << buf;
          } else {
            std::cout << "##########";
          }
        }
      }
      std::cout << "|\n";
    }
  // Run last, once meanAtomicMass exists, so a scored voxel with an element-less material stops
  // the run during set-up.
  checkScoredMaterials();
}

float ActivationManager::get_cs(int row, float E) const {
  // Maps E onto fractional grid index u. With the 0..300 MeV, 301-point grid, E = 12.5 gives u =
  // 12.5, and the result is the midpoint of points 12 and 13.
  const float u = static_cast<float>(lutNumPoints - 1) * (std::min(lutEmax, E) - lutEmin) / (lutEmax - lutEmin);
  const float* cs = &csLUT[static_cast<std::size_t>(row) * static_cast<std::size_t>(lutNumPoints)];
  // u <= 0, and NaN (the comparison is false), both return the first point.
  if (!(u > 0.f)) return cs[0];
  const int i0 = static_cast<int>(u);
  // At and above the last grid energy the last point itself: the point after it belongs to the next row.
  if (i0 >= lutNumPoints - 1) return cs[lutNumPoints - 1];
  const float f = u - static_cast<float>(i0);
  return cs[i0] + f * (cs[i0 + 1] - cs[i0]);
}

void ActivationManager::ScoreMat(int imat, float pathLength, float T, std::vector<float>& out) const {
  std::fill(out.begin(), out.end(), 0.f);
  const float* mat = &materialScorerCSSwitchboard[static_cast<std::size_t>(imat) * static_cast<std::size_t>(materialStride)];
  const float u = static_cast<float>(lutNumPoints - 1) * (std::min(lutEmax, T) - lutEmin) / (lutEmax - lutEmin);
  // Uses the same interpolation as get_cs, but clamps to i0 = N-2 with f = 1, so cs[i0+1] is the
  // last point of the row and is read without subtracting.
  int i0 = u > 0.f ? static_cast<int>(u) : 0;
  float f = u > 0.f ? u - static_cast<float>(i0) : 0.f;
  if (i0 >= lutNumPoints - 1) {  // clamp to the last point; never read past the row
    i0 = lutNumPoints - 2;
    f = 1.f;
  }
  for (int j = 0; j < num_scorers; ++j) {
    const float* cell = mat + j * scorerStride;
    const int c = static_cast<int>(cell[0]);
    float s = 0.f;
    // Pathway p sits at cell[2(p+1)] (csLUT row) and cell[2(p+1)+1] (fraction x); the component
    // sum adds sigma * x * pathLength over the cell's c pathways.
    for (int p = 0; p < c; ++p) {
      const float* cs = &csLUT[static_cast<std::size_t>(cell[2 * (p + 1)]) * static_cast<std::size_t>(lutNumPoints)];
      const float x = cell[2 * (p + 1) + 1];
      const float sigma = f == 1.f ? cs[i0 + 1] : cs[i0] + f * (cs[i0 + 1] - cs[i0]);
      s += sigma * (x * pathLength);
    }
    out[static_cast<std::size_t>(j)] = s;
  }
}

int ActivationManager::getNumPaths(int imat, int iscorer) const {
  // cell[0] holds the count as a float; the cast truncates it back to the whole number written in
  // InitialiseManager.
  return static_cast<int>(materialScorerCSSwitchboard[static_cast<std::size_t>(imat * materialStride + iscorer * scorerStride)]);
}
int ActivationManager::getCSLocation(int imat, int iscorer, int ipath) const {
  // ipath is 0-based; the +1 skips the count/pad pair at the start of the cell.
  return static_cast<int>(materialScorerCSSwitchboard[static_cast<std::size_t>(
      imat * materialStride + iscorer * scorerStride + (ipath + 1) * pathStride)]);
}
float ActivationManager::getFractionalWeight(int imat, int iscorer, int ipath) const {
  return materialScorerCSSwitchboard[static_cast<std::size_t>(imat * materialStride + iscorer * scorerStride +
                                                              (ipath + 1) * pathStride + 1)];
}

namespace {
[[noreturn]] void noTargetAtoms(const Region& r, int imat) {
  // An index outside the material list is named by its number.
  const std::string mat = imat >= 0 && static_cast<std::size_t>(imat) < matManager.materials.size()
                              ? matManager.materials[static_cast<std::size_t>(imat)].ID
                              : std::to_string(imat);
  fatalError("activation scoring in region '" + r.ID + "': material '" + mat +
             "' has no elements, so it holds no target atoms to count produced nuclei against; score activation "
             "only in regions whose materials have a composition");
}
}  // namespace

void ActivationManager::checkScoredMaterials() const {
  for (const Region& r : regManager.regions) {
    // Regions without an activation scorer or without a material map are skipped. A homogeneous
    // region is checked through voxel 0 only.
    if (r.scorerManager.findScorer(activationScorer) < 0 || r.Imat == nullptr) continue;
    const std::size_t n = r.isHomogeneous ? 1 : static_cast<std::size_t>(r.nn.x) * static_cast<std::size_t>(r.nn.y) *
                                                    static_cast<std::size_t>(r.nn.z);
    for (std::size_t i = 0; i < n; ++i) {
      const int imat = r.getImat(i);
      // !(x > 0) also catches a NaN mean mass, not only 0.
      if (imat < 0 || static_cast<std::size_t>(imat) >= meanAtomicMass.size() || !(meanAtomicMass[static_cast<std::size_t>(imat)] > 0))
        noTargetAtoms(r, imat);
    }
  }
}

std::vector<float> ActivationManager::getRescalingWeights(const Region& r) const {
  const std::size_t n =
      static_cast<std::size_t>(r.nn.x) * static_cast<std::size_t>(r.nn.y) * static_cast<std::size_t>(r.nn.z);
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // A homogeneous region computes voxel 0's factor and copies it to every other voxel.
    if (r.isHomogeneous && i > 0) {
      out[i] = out[0];
      continue;
    }
    const int imat = r.getImat(i);
    if (imat < 0 || static_cast<std::size_t>(imat) >= meanAtomicMass.size() || !(meanAtomicMass[static_cast<std::size_t>(imat)] > 0))
      noTargetAtoms(r, imat);
    // Water with fractions H 2/3 and O 1/3 has a mean mass of about 6.0 u; at rho = 1 the factor
    // is 6.0221409e-4 / 6.0, about 1.0e-4.
    out[i] = static_cast<float>(static_cast<double>(r.getRho(i)) * kAtomsPerMolTimesMb /
                                meanAtomicMass[static_cast<std::size_t>(imat)]);
  }
  return out;
}

void ActivationManager::getRescalingWeights(int regionUID, std::vector<float>& out) const {
  // regionUID is used directly as the index into regManager.regions.
  out = getRescalingWeights(regManager.regions[static_cast<std::size_t>(regionUID)]);
}

void ActivationManager::OutputInterpolatedCS(std::string dir, std::vector<int> Zlist, std::vector<std::string> names) const {
  dir = joinPath(dir, "interpolated_cs");
  mkdir(dir);
  for (std::size_t j = 0; j < Zlist.size() && j < names.size(); ++j) {
    const std::string path = joinPath(dir, symbolOf(Zlist[j]) + "_" + names[j] + ".txt");
    // A file that cannot be opened is skipped without a message.
    std::ofstream f(path, std::ios::trunc);
    if (!f) continue;
    if (verbose() >= 5) std::cout << "saving interpolated cs to file " << path << "\n";
    for (int k = 0; k < lutNumPoints; ++k) {
      // With the default grid, E_k = 300*k/300 + 0 = k MeV, so line k reads "k sigma". Row j
      // matches pathway j because Zlist and names are the lists passed to InitialiseManager.
      const float E = (lutEmax - lutEmin) * static_cast<float>(k) / static_cast<float>(lutNumPoints - 1) + lutEmin;
      f << E << " " << get_cs(static_cast<int>(j), E) << "\n";
    }
  }
}

}  // namespace brix
