#include "radiobiology/rbe_manager.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/linear_quadratic.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "geometry/region_manager.h"
#include "input/file_reading.h"
#include "input/input_location.h"
#include "input/named_files.h"
#include "input/parsed_block.h"
#include "input/string_tools.h"
#include "radiobiology/rbe_letd_models.h"

namespace brix {

namespace {

int verbosity() {
  return Verbose[kVerbosityRadiobiology];
}

// One key of the main input (first definition, no flags); an unreadable value ends the run.
template <typename T>
T readKey(const char* key, const T& def) {
  T v = def;
  if (gBRIX.getParam(key, v, def, 0) != 0) {
    std::cout.flush();
    std::cerr << redcolor << "\n"
              << "Error: definition of parameter " << key << " is not correct ("
              << inputLineName(keywordLine(key)) << ")\n"
              << normalcolor << std::flush;
    haltWithError();
  }
  return v;
}

bool isTableModel(const RBEModel* m) {
  return dynamic_cast<const RBE_TableModel*>(m) != nullptr;
}

// Every model but a constant RBE is built on the tissue's photon alphaX and betaX, and its RBE depends on the
// dose.
bool usesTissueModel(const RBEModel& m) {
  return dynamic_cast<const RBE_Constant*>(&m) == nullptr;
}

// The names of the models built on alphaX and betaX, joined with commas; "" when there is none.
std::string tissueModelNames(const std::vector<std::unique_ptr<RBEModel>>& models) {
  std::string names;
  for (const auto& m : models)
    if (usesTissueModel(*m)) names += (names.empty() ? "" : ", ") + m->name;
  return names;
}

// A treatment fraction gives a target one to a few gray; the models' dose terms (alpha D + beta D^2, the
// LETd models' dose dependence) are fitted there. A largest dose below this is not a fraction's [Gy].
constexpr double kFractionDoseFloor = 0.01;

// Once per region: the largest dose the dose-dependent models receive is far below a fraction's (the run's
// beams stand for few particles, N = 1 by default): their RBE is then their limit of vanishing dose.
void warnWhenFarBelowAFraction(const Region& r, const std::vector<std::unique_ptr<RBEModel>>& models) {
  const std::string names = tissueModelNames(models);
  if (names.empty()) return;  // a constant RBE does not depend on the dose
  double largest = 0;
  for (double d : RBEModel::Dose) largest = std::max(largest, d);
  if (largest >= kFractionDoseFloor) return;
  std::cout.flush();
  if (verbosity() == 0) std::cerr << "\n";  // the console line "RBE models: " waits for its "OK"
  std::cerr << orangecolor << "Warning: the largest dose in region " << r.ID << " is " << largest
            << " Gy, far below a treatment fraction's (" << kFractionDoseFloor << " Gy or more): the RBE models ("
            << names << ") take their values at that dose. Doses scale with N, the number of particles each "
            << "pencil beam stands for (key N of its pb or pbmaster line, 1 by default)" << normalcolor << "\n"
            << std::flush;
}

// A voxel whose photon alphaX and betaX are both 0 (the alphaBetaX maps say "no tissue here": air, the
// couch) has no tissue model: the RBE, alpha and beta of every model built on alphaX and betaX are 0 there,
// so its biological dose is 0. A constant RBE uses no tissue model and holds there as anywhere.
bool hasNoTissueModel(std::size_t i) {
  return i < RBEModel::AlphaX.size() && i < RBEModel::BetaX.size() && RBEModel::AlphaX[i] == 0.f &&
         RBEModel::BetaX[i] == 0.f;
}

// Once per region: how many voxels that receive dose have no tissue model, and the models that give 0 there
// (none, and nothing to say, when the only model is a constant RBE).
void sayVoxelsWithoutTissueModel(const Region& r, const std::vector<std::unique_ptr<RBEModel>>& models) {
  const std::string names = tissueModelNames(models);
  if (names.empty()) return;
  std::size_t dosed = 0;
  for (std::size_t i = 0; i < RBEModel::Dose.size(); ++i)
    if (RBEModel::Dose[i] > 0 && hasNoTissueModel(i)) ++dosed;
  if (dosed == 0) return;
  std::cout << "Note: " << dosed << " voxel" << (dosed == 1 ? "" : "s") << " of region " << r.ID
            << " that receive dose hold 0 in both alphaBetaX maps (no tissue model there): their RBE and "
            << "biological dose are 0 for the models built on alphaX and betaX (" << names << ")\n";
}

void clearVoxelsWithoutTissueModel(RBEModel& m) {
  if (!usesTissueModel(m)) return;
  for (std::vector<double>* v : {&m.RBE, &m.alpha, &m.beta})
    for (std::size_t i = 0; i < v->size(); ++i)
      if (hasNoTissueModel(i)) (*v)[i] = 0.0;
}

}  // namespace

void RBEManager::init(const char*) {
  if (verbosity() >= 1) std::cout << "Init RBE models:\n";

  const float constant = readKey<float>("RBE_Constant", 1.0f);
  if (!(constant == 1.0f)) models.push_back(std::make_unique<RBE_Constant>(constant));

  alphaX = readKey<float>("RBE_alphaX", 0.0722f);
  betaX = readKey<float>("RBE_betaX", 0.0502f);
  // An RBE, or an alpha or beta of the reference radiation, of zero, below zero or not finite gives no
  // biological dose, and alphaX and betaX beyond their physical range (core/linear_quadratic.h) overflow the
  // models' arithmetic: refused with the key, its value and its line.
  struct Limit {
    const char* key;
    double ceiling;
    const char* unit;
  };
  const Limit limits[] = {{"RBE_Constant", HUGE_VAL, ""},
                          {"RBE_alphaX", kMaxLQAlpha, " per Gy"},
                          {"RBE_betaX", kMaxLQBeta, " per Gy2"}};
  for (const auto& [key, ceiling, unit] : limits) {
    const float v = readKey<float>(key, 1.0f);
    if (std::isfinite(v) && v > 0 && v <= ceiling) continue;
    std::string given;
    gBRIX.getParamDefinition(key, 1, given);
    std::cout.flush();
    std::cerr << redcolor << "Error: " << key << " = " << trim(given) << " ("
              << inputLineName(keywordLine(key)) << ") is not usable: it must be a finite number above 0"
              << (std::isfinite(ceiling) ? " and at most " + std::to_string(int(ceiling)) + unit
                                         : std::string())
              << normalcolor << "\n"
              << std::flush;
    haltWithError();
  }

  const bool carabe = readKey<bool>("lRBE_Carabe", false);
  const bool chen = readKey<bool>("lRBE_Chen", false);
  const bool wedenberg = readKey<bool>("lRBE_Wedenberg", false);
  const bool wilkens = readKey<bool>("lRBE_Wilkens", false);
  const bool mcnamara = readKey<bool>("lRBE_McNamara", false);
  if (carabe) models.push_back(std::make_unique<RBE_Carabe>());
  if (chen) models.push_back(std::make_unique<RBE_Chen>());
  if (wedenberg) models.push_back(std::make_unique<RBE_Wedenberg>());
  if (wilkens) models.push_back(std::make_unique<RBE_Wilkens>());
  if (mcnamara) models.push_back(std::make_unique<RBE_McNamara>());
  if ((carabe || chen || wedenberg || wilkens || mcnamara) && !lScore_LETd) lScore_LETd = true;

  bool anyTable = false, betaTables = false;
  std::map<const RBEModel*, std::string> requestedBy;  // the key that asked for each table model
  struct TableChoice {
    const char* tableKey;
    const char* switchKey;
    const char* name;
    const char* defaultFile;
  };
  const TableChoice choices[] = {{"LEM1table", "lRBE_LEM1", "LEM1", "LEM1.txt"},
                                 {"LEMItable", "lRBE_LEMI", "LEMI", "LEMI.txt"},
                                 {"LEMIVtable", "lRBE_LEMIV", "LEMIV", "LEMIV.txt"},
                                 {"MKMPIDEtable", "lRBE_MKMPIDE", "MKMPIDE", "MKMPIDEtable.txt"}};
  for (const TableChoice& c : choices) {
    const std::string table = readKey<std::string>(c.tableKey, "none");
    if (!readKey<bool>(c.switchKey, table != "none")) continue;
    std::unique_ptr<RBE_TableModel> m;
    const std::string which = c.name;
    if (which == "LEMIV")
      m = std::make_unique<RBE_LEMIV>();
    else if (which == "MKMPIDE")
      m = std::make_unique<RBE_MKMPIDE>();
    else
      m = std::make_unique<RBE_LEMI>();
    m->name = c.name;
    m->tableFile = table != "none" ? table : c.defaultFile;
    requestedBy[m.get()] = table != "none" ? keywordRequestName(c.tableKey, table)
                                           : keywordRequestName(c.switchKey, "true") + "; " + c.tableKey +
                                                 " names another table file";
    anyTable = true;
    betaTables = betaTables || !m->fixedBeta;
    models.push_back(std::move(m));
  }
  lScore_alphaD = anyTable;
  lScore_sqrtBetaD = betaTables;

  for (auto& m : models) {
    if (dynamic_cast<RBE_Constant*>(m.get())) continue;
    auto* t = dynamic_cast<RBE_TableModel*>(m.get());
    const std::string path = joinPath(rootDir, t ? t->tableFile : m->name + ".txt");
    // A table named by a key must be a readable file: a folder is refused by name (a missing table keeps
    // its own message below).
    if (t && unreadableFileReason(path) != "does not exist") requireNamedFile(requestedBy[m.get()], path);
    std::string text;
    if (slurpFile(path, text) == 0) {
      if (t) t->tablePath = path;
      m->init(text.c_str());
      continue;
    }
    if (t) {
      std::cout.flush();
      std::cerr << "\nCannot find or load table file: " << path << "\n"
                << "\tasked for by " << requestedBy[m.get()] << "\n"
                << std::flush;
      haltWithError();
    }
    if (verbosity() >= 3)
      std::cout << "\nInput file for model " << m->name << " not found => using built-in values\n";
    m->init("");
  }

  int tables = 0;
  for (auto& m : models) {
    if (auto* t = dynamic_cast<RBE_TableModel*>(m.get())) {
      ++tables;
      t->useScorer = true;
      tableModel = t;
    }
  }
  if (tables > 1) {
    std::cout.flush();
    std::cerr << "\n";
    for (auto& m : models)
      if (isTableModel(m.get())) std::cerr << redcolor << m->name << " is Table-based" << normalcolor << "\n";
    std::cerr << redcolor << "Only one table-based RBE model is allowed!" << normalcolor << "\n"
              << std::flush;
    haltWithError();
  }

  if (!models.empty()) mkdir(joinPath(outputDir, "RBE"));
  info();
}

void RBEManager::info() {
  if (verbosity() < 3) return;
  std::cout << "\nRBE Manager:\n\tnumber of activated RBE models: " << models.size() << "\n";
  for (std::size_t k = 0; k < models.size(); ++k) {
    std::cout << k + 1 << ") ";
    models[k]->info();
    std::cout << "\n";
  }
  std::cout << "\n";
}

void RBEManager::requestScorers() {
  // A region asks for RBE by its scorer list ("score = [RBE]") whether or not a model is active: it gets the
  // LETd and alpha/beta sums the run scores, and the dose and deposit the models need once one is active.
  if (!models.empty())
    if (Region* p = getRegion("Phantom")) p->scorerManager.requestedRBE = 1;
  for (Region& r : regManager.regions) {
    RegionScorerManager& s = r.scorerManager;
    if (!s.requestedRBE) continue;
    if (!models.empty() && s.findScorer(eDepScorer) < 0) s.addScorer(eDepScorer, 1);
    if (!models.empty() && s.findScorer(doseScorer) < 0) s.addScorer(doseScorer, 1);
    if (lScore_LETd && s.findScorer(LETdScorer) < 0) s.addScorer(LETdScorer, 2);
    if (lScore_alphaD && s.findScorer(alphaBetaScorer) < 0)
      s.addScorer(alphaBetaScorer, lScore_sqrtBetaD ? 3 : 2);
  }
}

void RBEManager::fillModelInputs(Region& r) {
  r.getDose(RBEModel::Dose);
  r.getLETd(RBE_LETdModel::LETd);
  // Mass LETd [MeV cm2/g] x density [g/cm3] = LETd [MeV/cm].
  std::vector<double>& L = RBE_LETdModel::LETd;
  for (std::size_t i = 0; i < L.size(); ++i) L[i] *= double(r.getRho(i));
  r.getAlphaX(RBEModel::AlphaX, alphaX, betaX);
  r.getBetaX(RBEModel::BetaX, alphaX, betaX);
}

void RBEManager::calculateRBE() {
  const int v = verbosity();
  if (v >= 3) std::cout << "Calculating RBE and biological dose for the activated RBE models:\n";
  if (v >= 5) std::cout << "###############    CALCULATE RBE    ###############\n";
  for (Region& r : regManager.regions) {
    if (!r.scorerManager.requestedRBE) {
      if (v >= 5) std::cout << "\n";
      continue;
    }
    if (v >= 5) std::cout << "region: " << r.ID << ": RBE requested for this region\n";
    fillModelInputs(r);
    warnWhenFarBelowAFraction(r, models);
    sayVoxelsWithoutTissueModel(r, models);
    for (auto& m : models) {
      auto* t = dynamic_cast<RBE_TableModel*>(m.get());
      if (!t || !t->useScorer) continue;
      std::cout << "Table model found for region " << r.ID << "\n";
      r.getAlphaBeta(t->edepSum, 0);
      r.getAlphaBeta(t->alpha, 1);
      if (!t->fixedBeta) r.getAlphaBeta(t->beta, 2);
    }
    if (v >= 5) std::cout << "\n";
    for (auto& m : models) {
      if (v >= 3) std::cout << "\t" << m->name << "\n";
      m->calculate();
      clearVoxelsWithoutTissueModel(*m);
      m->save(r.ID);
      if (v >= 5) std::cout << "-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-\n";
    }
  }
  if (v >= 5) std::cout << "###############    CALCULATE RBE    ###############\n";
  if (v >= 3) std::cout << "\n";
}

void RBEManager::getRBE_alpha_sqrtBeta(int ipart, float Tu, float& alpha, float& sqrtBeta) const {
  alpha = 0;
  sqrtBeta = 0;
  if (tableModel) tableModel->getRBE_alpha_sqrtBeta(ipart, Tu, alpha, sqrtBeta);
}

std::vector<int32_t>* RBEManager::getRBETB_partSwitchboard() {
  return tableModel ? &tableModel->partSwitchboard : nullptr;
}
std::vector<float>* RBEManager::getRBETB_Tumin() {
  return tableModel ? &tableModel->Tumin : nullptr;
}
std::vector<float>* RBEManager::getRBETB_fLog2Idx() {
  return tableModel ? &tableModel->fLog2Idx : nullptr;
}
std::vector<std::vector<float>>* RBEManager::getRBETB_alphaTu() {
  return tableModel ? &tableModel->alphaTu : nullptr;
}
std::vector<std::vector<float>>* RBEManager::getRBETB_sqrtBetaTu() {
  return tableModel ? &tableModel->sqrtBetaTu : nullptr;
}

}  // namespace brix
