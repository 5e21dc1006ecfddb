/*
 * Checks the particles of the run's pencil beams against what the engine can do with them.
 * beamParticles() gathers each distinct particle from brix::penbeams, and every check works on
 * that list. refuseBeamsTheEngineCannotTransport() prints a reason for each particle whose
 * transport has no data, then halts the run once. scorerAndModelParticleWarnings() collects text
 * lines for proton-only scorers and RBE models that ignore a beam particle, and
 * warnScorersAndModelsBlindToBeamParticles() prints those lines. The checks read global state, so
 * the stopping-power tables, the region scorers and the RBE models must be set up before their
 * checks run.
 */
#include "setup/beam_particle_checks.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "beam/pencil_beams.h"
#include "core/beam_settings.h"
#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/input_files.h"
#include "core/material_settings.h"
#include "core/physics_settings.h"
#include "geometry/region_manager.h"
#include "input/input_location.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"
#include "radiobiology/rbe_letd_models.h"
#include "radiobiology/rbe_manager.h"
#include "radiobiology/rbe_table_model.h"

namespace brix {

namespace {

// The particles of the run's beams, each once, in the order of their first beam, with that beam and how
// many beams carry it. Empty for a run of geometric rays or a user source.
struct BeamParticle {
  uint8_t particle;
  // Points into brix::penbeams, so it holds only while that vector is not reallocated or resized.
  const PencilBeam* first;
  std::size_t beams;
};

// Scans the list found so far for each beam. For example, beams of proton, carbon and proton give
// [(proton, beam 0, 2), (carbon, beam 1, 1)].
std::vector<BeamParticle> beamParticles() {
  std::vector<BeamParticle> found;
  if (isGeorayOnly || lUseUserSource) return found;
  for (const PencilBeam& b : penbeams) {
    bool known = false;
    for (BeamParticle& f : found)
      if (f.particle == b.particle) {
        ++f.beams;
        known = true;
      }
    if (!known) found.push_back({b.particle, &b, 1});
  }
  return found;
}

// The beam as the user wrote it: its ID, field and line, or the global key that named its particle.
std::string beamName(const BeamParticle& p) {
  const PencilBeam& b = *p.first;
  std::string name = "pencil beam with ID = " + b.ID + " for field " + b.fieldID;
  // A positive inputLine means the beam came from a line of the input. Otherwise the legacy global
  // "particle" key replaces the whole name, and the last matching key wins.
  if (b.inputLine > 0) {
    name += " (" + inputLineName(b.inputLine) + ")";
  } else {
    for (const LegacyBeamKey& k : pbLegacySources)
      if (k.key == "particle") name = "the beam of field " + b.fieldID + " given by " + k.source;
  }
  // With 3 beams this appends " and 2 more beams". With 2 beams it appends " and 1 more beam".
  if (p.beams > 1) name += " and " + std::to_string(p.beams - 1) + " more beam" + (p.beams > 2 ? "s" : "");
  return name;
}

// Why the transport cannot carry the particle; empty when it can.
std::string whyNotTransported(uint8_t particle) {
  const std::string name = getParticleName(particle);
  // Photons are refused whether or not energy loss is tracked.
  if (particle == kPHOTON)
    return "no photon interaction is modelled, so photons would cross every region without depositing anything";
  // Without energy-loss tracking no stopping-power table is looked up, so any particle other than
  // the photon passes.
  if (!lTracking_dEdx) return "";
  // Takes the smaller of the two material counts so the index stays inside both managers.
  const int nm = std::min(spManager.nmat, matManager.nmat());
  for (int imat = 0; imat < nm; ++imat) {
    // Only materials the run uses count, and the first one without a table gives the one reason
    // returned.
    if (!matManager.materials[static_cast<std::size_t>(imat)].isUsed) continue;
    if (spManager.getTable(imat, particle) != nullptr) continue;
    std::string why = "there is no stopping-power table for " + name + " in " + matManager.getMat_ID(imat);
    const Material& m = matManager.materials[static_cast<std::size_t>(imat)];
    // A material of the input made from its composition: the stopping powers come from elsewhere.
    if (particle != kELECTRON && particle != kPOSITRON && !m.definedAt.empty() && m.basedOn.empty())
      why += " (defined at " + m.definedAt + "): a material defined by its composition takes its stopping powers "
             "from the material it is basedOn (basedOn = water ; rho = ... ; RSP = ..., without weights or "
             "fractions) or from tables of its own (BRIXSPTABLES or fSPTablesDir)";
    // The composition hint above excludes electrons and positrons, so each message carries at most
    // one of the two hints.
    if (particle == kELECTRON || particle == kPOSITRON)
      why += ": the built-in tables are those of protons and ions; electrons and positrons are tracked only "
             "with tables of their own (dEds_electron, dEds_positron, named by BRIXSPTABLES or in the folder "
             "of fSPTablesDir), beside those of the protons and ions their run makes";
    return why;
  }
  return "";
}

// The proton-only scorers, as the input names them ("score = [...]"), with what they score.
struct ProtonOnlyScorer {
  int type;
  const char* quantity;  // "the LETd" (of region ...)
  const char* leaves;    // the verb agreeing with it
  const char* rule;      // "LETd is scored for protons only"
};
constexpr ProtonOnlyScorer kProtonOnlyScorers[] = {
    {LETdScorer, "the LETd", "leaves", "LETd is scored for protons only"},
    {trackEndScorer, "the track ends", "leave", "track ends are counted for protons only"},
    {activationScorer, "the activation", "leaves", "activation is scored for protons only"},
    {spectraScorer, "the spectra", "leave", "spectra are scored for protons only"},
    {ionizationDetailScorer, "the ionization detail", "leaves", "ionization detail is scored for protons only"},
};

// The regions holding a scorer of that type, "region A" or "regions A, B"; empty when none does.
std::string regionsScoring(int type) {
  std::vector<std::string> ids;
  for (const Region& r : regManager.regions)
    if (r.scorerManager.findScorer(type) >= 0) ids.push_back(r.ID);
  if (ids.empty()) return "";
  std::string list = ids.size() == 1 ? "region " : "regions ";
  for (std::size_t k = 0; k < ids.size(); ++k) list += (k > 0 ? ", " : "") + ids[k];
  return list;
}

}  // namespace

// Every refused particle is reported before the single halt, so the user sees all of them in one
// run.
void refuseBeamsTheEngineCannotTransport() {
  bool refused = false;
  for (const BeamParticle& p : beamParticles()) {
    const std::string why = whyNotTransported(p.particle);
    if (why.empty()) continue;
    // Flushes standard output first so its pending text is not interleaved with the error lines.
    std::cout.flush();
    std::cerr << redcolor << "\nError: " << beamName(p) << " asks for " << getParticleName(p.particle)
              << ", a particle this engine cannot transport: " << why << "\n"
              << normalcolor << std::flush;
    refused = true;
  }
  // The closing advice and the halt happen once, and only when at least one beam was refused.
  if (!refused) return;
  std::cerr << redcolor
            << "Please give the beams a particle the engine transports: protons or ions ('brix -particles' lists "
               "the particle names)"
            << normalcolor << "\n"
            << std::flush;
  haltWithError();
}

std::vector<std::string> scorerAndModelParticleWarnings() {
  std::vector<std::string> lines;
  const std::vector<BeamParticle> particles = beamParticles();
  // Only scorer types present in some region count, and each gives one line per non-proton beam
  // particle.
  for (const ProtonOnlyScorer& s : kProtonOnlyScorers) {
    const std::string where = regionsScoring(s.type);
    if (where.empty()) continue;
    for (const BeamParticle& p : particles)
      if (p.particle != kPROTON)
        lines.push_back("Warning: " + std::string(s.quantity) + " of " + where + " " + s.leaves + " out the " +
                        getParticleName(p.particle) + " beams of this run: " + s.rule +
                        ", so of these beams only the protons they set in motion count there");
  }

  // Builds a comma-separated list of the names of the models that are LETd-based, found by
  // dynamic_cast.
  std::string letdModels;
  for (const auto& m : rbeManager.models)
    if (dynamic_cast<const RBE_LETdModel*>(m.get()) != nullptr) letdModels += (letdModels.empty() ? "" : ", ") + m->name;
  for (const BeamParticle& p : particles) {
    if (p.particle == kPROTON) continue;
    const std::string name = getParticleName(p.particle);
    // One line per non-proton particle, and only when at least one LETd-based model exists.
    if (!letdModels.empty())
      lines.push_back("Warning: the LETd-based RBE models (" + letdModels + ") leave out the " + name +
                      " beams of this run: these proton models take the LETd of protons only, so the RBE and the "
                      "RBE-weighted dose they give are not those of " + name + " beams");
  }
  for (const auto& m : rbeManager.models) {
    const auto* t = dynamic_cast<const RBE_TableModel*>(m.get());
    if (t == nullptr) continue;
    for (const BeamParticle& p : particles) {
      // partSwitchboard maps a particle code to a table row. A negative entry or a code past its
      // end means the particle has no row.
      const bool hasRow = p.particle < t->partSwitchboard.size() && t->partSwitchboard[p.particle] >= 0;
      if (hasRow) {
        // Above its last energy the table's last alpha and beta hold: said once, with the range.
        const std::size_t row = std::size_t(t->partSwitchboard[p.particle]);
        // A is clamped to at least 1 so T/A never divides by zero. For example, a carbon beam with
        // T = 4800 and A = 12 gives 400 MeV/u.
        const double A = std::max(1, int(PData[p.particle].A));
        double highest = 0;
        for (const PencilBeam& b : penbeams)
          if (b.particle == p.particle) highest = std::max(highest, b.T / A);
        // The relative slack of 1e-6 keeps an energy equal to Tumax from warning because of
        // rounding. With Tumax = 300 and a highest energy of 400, the range reads "300 to 400
        // MeV/u".
        if (row < t->Tumax.size() && highest > double(t->Tumax[row]) * (1 + 1e-6)) {
          std::ostringstream range;
          range << t->Tumax[row] << " to " << highest << " MeV/u";
          lines.push_back("Warning: the RBE model " + t->name + " extrapolates its table (" + t->tableFile +
                          ") for the " + getParticleName(p.particle) + " beams of this run over " + range.str() +
                          ": the table's energies end below the beams' highest energy, and above its last energy "
                          "the run takes the alpha and beta of that energy. Give the table rows up to the beams' "
                          "energy to have the model's values there");
        }
        // A particle with a row gets at most the extrapolation warning, never the no-row warning.
        continue;
      }
      const std::string name = getParticleName(p.particle);
      lines.push_back("Warning: the RBE model " + t->name + " leaves out the " + name + " beams of this run: its "
                      "table (" + t->tableFile + ") has no row for " + name + ", so their steps add nothing to its "
                      "alpha and beta and the RBE and the RBE-weighted dose it gives are not those of " + name +
                      " beams");
    }
  }
  return lines;
}

void warnScorersAndModelsBlindToBeamParticles() {
  const std::vector<std::string> lines = scorerAndModelParticleWarnings();
  if (lines.empty()) return;
  std::cout.flush();
  // Each line is coloured separately and ended with a newline, because the collected lines carry
  // neither colour nor line end.
  for (const std::string& l : lines) std::cerr << orangecolor << l << normalcolor << "\n";
  std::cerr << std::flush;
}

}  // namespace brix
