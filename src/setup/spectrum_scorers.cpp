// The run-wide settings of the spectra scorers: which proton quantity is histogrammed per voxel and how
// its values are binned, read from the "spectraScorer" block and written into the spectrum fields of
// every region that scores spectra.
#include "setup/spectrum_scorers.h"

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/input_files.h"
#include "core/verbosity.h"
#include "geometry/region_manager.h"
#include "input/definition_list.h"
#include "input/input_location.h"
#include "input/known_symbols.h"
#include "input/parsed_block.h"
#include "input/string_tools.h"
#include "setup/residual_tables.h"

namespace brix {

namespace {

// One accepted spectrumType: its input word, scorer code, output file and unit, the default
// binningMax, whether it needs the residual-path LETd, and the two lines printed to describe it.
struct SpectrumKind {
  const char* input;
  int code;
  const char* name;
  const char* file;
  const char* unit;
  float defaultMax;
  bool residualLETd;
  const char* first;
  const char* last;
};

constexpr const char* kCountsMeV = "The unit of scoring bins is [MeV] and the values are in unitless counts.";
constexpr const char* kCountsLET = "The unit of scoring bins is [MeV/cm] and the values are in unitless counts.";
// The three LET averaging methods follow the classification of Cortes-Giraldo & Carabe (2015).
constexpr const char* kLETReference = "Cortes-Giraldo and Carabe, Phys. Med. Biol. 60 (2015) 2645.";

// The table is searched by its input word; "EkInProd" is a second spelling that gives exactly the
// EkinInProd entry.
const SpectrumKind kKinds[] = {
    {"LETMethodA", SPECLETA, "LETMethodA", "specLETMethodA.mhd", "MeV/cm", 100, false,
     "LET calculated as the dose-averaged deposited energy over track length for all protons in a voxel.", kCountsLET},
    {"LETMethodB", SPECLETB, "LETMethodB", "specLETMethodB.mhd", "MeV/cm", 100, true,
     "LET calculated as the sum of deposited energy over the sum of track length for all protons in a voxel.",
     kCountsLET},
    {"LETMethodC", SPECLETC, "LETMethodC", "specLETMethodC.mhd", "MeV/cm", 100, true,
     "LET calculated as the dose-averaged electronic stopping power for mean kinetic energy of a step for all "
     "protons in a voxel.",
     kCountsLET},
    {"TrackLength", SPECTL, "TrackLength", "specTrackLength.mhd", "cm", 1, true,
     "total track length of all protons in a voxel.",
     "The unit of scoring bins is [cm] and the values are in unitless counts."},
    {"EkinIn", SPECEKININ, "EkinIn", "specEkinIn.mhd", "MeV", 300, false,
     "kinetic energy of all protons entering a voxel.", kCountsMeV},
    {"EkinInProd", SPECEKININPROD, "EkinInProd", "specEkinInProd.mhd", "MeV", 300, false,
     "kinetic energy of all protons entering a voxel and initial energy of the protons produced in the voxel.",
     kCountsMeV},
    {"EkInProd", SPECEKININPROD, "EkinInProd", "specEkinInProd.mhd", "MeV", 300, false,
     "kinetic energy of all protons entering a voxel and initial energy of the protons produced in the voxel.",
     kCountsMeV},
    {"LETSPEkinIn", SPECLETSPEKIN, "LETSPEkinIn", "specLETSPEkinIn.mhd", "MeV/cm", 100, false,
     "LET calculated as the electronic stopping power for kinetic energy of all protons entering a voxel.", kCountsLET},
    {"Edep", SPECEDEP, "Edep", "specEdep.mhd", "MeV", 10, false,
     "all energy depositions of all protons in a voxel.", kCountsMeV},
    {"Fluence", SPECFLUENCE, "Fluence", "specFluence.mhd", "MeV", 100, false,
     "Fluence calculated as the sum of step lengths in the voxel divided by the voxel volume.",
     "The unit of scoring bins is [MeV] and the values are in [cm^-2]."},
};

// Default stream formatting, six significant digits, as the messages print numbers.
std::string numberText(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// A binning value of the block that cannot bin a spectrum: the key and value as written, its line, why.
[[noreturn]] void binningError(ParsedBlock* block, const std::string& key, const std::string& rule) {
  // The value is taken as the block writes it; when the key is defined more than once the last
  // definition wins, and a key not given prints "(not given)".
  std::string value;
  for (const std::string& line : block->getParamLines())
    for (const std::string& piece : strtokens(line, ";"))
      if (const auto eq = piece.find('='); eq != std::string::npos && trim(piece.substr(0, eq)) == key)
        value = trim(piece.substr(eq + 1));
  // Standard output is flushed first so that the error follows any text already written to it.
  std::cout.flush();
  std::cerr << "\n" << redcolor << "Error in spectraScorer block: "
            << keyRequestName(key, value.empty() ? "(not given)" : value, blockKeyLine(*block, key)) << " " << rule
            << normalcolor << "\n"
            << std::flush;
  haltWithError();
}

//! The most bins a spectrum may have: they are counted in an int (each voxel of a region holds one count per
//! bin; the scorers' memory check judges what a count below it needs).
constexpr double kMaxSpectrumBins = 2147483647;

// Shows the whole block content, for a key that could not be read.
[[noreturn]] void keyError(ParsedBlock* block) {
  std::cerr << redcolor << "Error:  \n" << block->getContent() << normalcolor << "\n" << std::flush;
  haltWithError();
}

}  // namespace

// Without a spectraScorer block no settings are read, and any region that scores spectra then ends
// the run.
void initSpectraScorer() {
  const bool talk = Verbose[kVerbosityInput] >= 3;
  const SpectrumKind* kind = nullptr;
  std::string binning = "linear";
  float vmin = 0, vmax = 0, width = 0;
  int nbins = 100;
  bool haveSettings = false;

  ParsedBlock* block = gBRIX.getNamedBlock("spectraScorer", nullptr);
  if (block) {
    // The symbols pushed here are popped again once every key has been read and checked.
    pushKnownSymbolsStack();
    DefinitionList defs;
    // A line such as "binningMin = 1; binningMax = 50" gives two definitions; empty pieces are
    // dropped.
    for (const std::string& line : block->getParamLines())
      for (const std::string& piece : strtokens(line, ";"))
        if (!emptyline(piece)) defs.push_back(piece);

    std::string type;
    // An absent spectrumType means EkinIn.
    if (getParam_Unique(defs, "spectrumType", type, std::string("EkinIn")) != 0) keyError(block);
    if (talk) std::cout << "\tScoring a spectrum of ";
    for (const SpectrumKind& k : kKinds)
      if (type == k.input) kind = &k;
    if (!kind) {
      std::cerr << redcolor << "\n\nError: The scoring type '" << type << "' is not valid.\n"
                << "allowed scoring types are: \n\tEkinIn, EkinInProd, Edep\n\tTrackLength\n"
                << "\tLETSPEkinIn, LETMethodA, LETMethodB, LETMethodC\n"
                << normalcolor << std::flush;
      endProcess(kExitErrorMinusOne, true);
    }
    spectrumFileName = kind->file;
    spectrumUnit = kind->unit;
    // Only ever raised here, never cleared, so another set-up that raised it keeps it.
    if (kind->residualLETd) pluginRequestedResidualPathLETd = true;
    if (talk) {
      std::cout << kind->first << "\n";
      if (kind->code <= SPECLETC)
        std::cout << "\tThis method is equivalent to method '" << char('A' + kind->code) << "' in " << kLETReference
                  << "\n";
      std::cout << "\t" << kind->last << "\n";
    }

    if (getParam_Unique(defs, "binningType", binning, std::string("linear")) != 0) keyError(block);
    // The short forms lin and log are turned into the full words before they are checked.
    if (binning == "lin") binning = "linear";
    if (binning == "log") binning = "logarithmic";
    if (binning != "linear" && binning != "logarithmic") {
      std::cerr << redcolor << "Error in spectraScorer block: binningType '" << binning
                << "' is neither linear (lin) nor logarithmic (log)" << normalcolor << "\n"
                << std::flush;
      haltWithError();
    }
    if (talk) std::cout << "\tSpectrum calculated in " << binning << " scale ";

    if (getParam_Unique(defs, "binningMin", vmin, 0.f) != 0) keyError(block);
    // The default upper edge depends on the quantity: 300 for the kinetic energies, 100 for the
    // LET kinds, 1 for TrackLength.
    if (getParam_Unique(defs, "binningMax", vmax, kind->defaultMax) != 0) keyError(block);
    // The bin edges are single-precision numbers: an infinite or NaN edge gives no bin at all (and a count
    // of bins that wraps).
    for (const auto& [key, v] : {std::pair<const char*, float>{"binningMin", vmin}, {"binningMax", vmax}})
      if (!std::isfinite(v)) binningError(block, key, "is not a bin edge: it must be a finite number");
    // Written as a negation so that equal edges are refused as well.
    if (!(vmin < vmax)) {
      std::cout << "\n\nError: The parameter binningMin must be smaller than binningMax.\n" << std::flush;
      binningError(block, "binningMax", "must lie above binningMin = " + numberText(vmin));
    }
    // Read as a double so that a fraction or a huge value can be found before the cast to int.
    double steps = 100;
    if (getParam_Unique(defs, "binningStepNo", steps, 100.0) != 0) keyError(block);
    // Whole numbers of zero or less get this message; any other value out of range falls to the
    // next check.
    if (steps <= 0 && steps == std::trunc(steps) && steps >= -kMaxSpectrumBins) {
      std::cerr << redcolor << "Error in spectraScorer block: binningStepNo must be positive, got " << steps
                << normalcolor << "\n"
                << std::flush;
      haltWithError();
    }
    // A whole number of bins: 2.5 would be cut to 2, 1e30 to some other count.
    if (!(steps >= 1 && steps <= kMaxSpectrumBins && steps == std::trunc(steps)))
      binningError(block, "binningStepNo",
                   "is not a number of bins: it must be a whole number from 1 to " +
                       std::to_string(static_cast<long long>(kMaxSpectrumBins)));
    // The checks above keep steps a whole number from 1 to the int maximum, so this cast is exact.
    nbins = static_cast<int>(steps);

    if (binning == "logarithmic") {
      bool raised = false;
      // A logarithmic scale needs a positive lower edge, so any binningMin below 1e-6, negative
      // ones included, becomes 1e-6.
      if (vmin < 1e-6f) {
        vmin = 1e-6f;
        raised = true;
      }
      // Width is in decades per bin: vmin 1e-6, vmax 100 and 100 bins give (2 - (-6)) / 100 =
      // 0.08.
      width = (std::log10(vmax) - std::log10(vmin)) / static_cast<float>(nbins);
      if (talk) {
        std::cout << "in range [" << vmin << ", " << vmax << "] in " << nbins << " bins.\n";
        if (raised)
          std::cout << "\tWarning: Lower boundary of the histogram must not be 0, therefore was set to " << 1e-06
                    << " value internally.\n";
      }
    } else {
      // binningWidth defaults to the range divided by binningStepNo, and a width that is given
      // decides the bin count in place of binningStepNo: 0 to 10 with 100 steps gives 0.1.
      if (getParam_Unique(defs, "binningWidth", width, (vmax - vmin) / static_cast<float>(nbins)) != 0)
        keyError(block);
      if (!(width > 0) || !std::isfinite(width))
        binningError(block, "binningWidth", "is not a bin width: it must be a finite number above 0");
      // The count is rounded up and binningMax moved to the last full bin's edge: 0 to 10 with
      // width 3 gives ceil(3.33) = 4 bins and vmax = 12.
      const float bins = std::ceil((vmax - vmin) / width);
      if (!(double(bins) <= kMaxSpectrumBins))
        binningError(block, "binningWidth",
                     "makes " + numberText(bins) + " bins from binningMin to binningMax: at most " +
                         std::to_string(static_cast<long long>(kMaxSpectrumBins)) + " are allowed");
      nbins = static_cast<int>(bins);
      vmax = vmin + static_cast<float>(nbins) * width;
      if (talk)
        std::cout << "in range [" << vmin << ", " << vmax << "] in " << nbins << " bins (" << width
                  << " bin width)\n";
    }

    // Any definition that no getParam call consumed, such as a misspelt key, stops the run.
    if (reportUnparsedDefinitions(defs, block, "spectraScorer")) {
      std::cerr << redcolor << "(in the spectraScorer block starting at " << blockLineName(*block) << ")"
                << normalcolor << "\n";
      haltWithError();
    }
    popKnownSymbolsStack();
    // A second spectraScorer block is refused, since the settings hold for the whole run.
    if (gBRIX.getNamedBlock("spectraScorer", block)) {
      std::cerr << redcolor << "Error: multiple definitions of spectraScorer" << normalcolor << "\n" << std::flush;
      haltWithError();
    }
    haveSettings = true;
  }

  for (Region& r : regManager.regions) {
    RegionScorerManager& m = r.scorerManager;
    // Only regions with a spectra scorer are changed, and each gets the same settings.
    if (m.findScorer(spectraScorer) < 0) continue;
    if (!haveSettings) {
      std::cerr << redcolor << "Error: requested spectrumType  not yet implemented\n"
                << "Currently implemented spectra are:\n    LETMethodA, LETMethodB, LETMethodC\n    LETSPEkinIn\n"
                << normalcolor << "    Edep EkinIn EkinInProd\n    TrackLength\n" << normalcolor << std::flush;
      endProcess(kExitErrorMinusOne, true);
    }
    m.spectrumType = kind->code;
    // 0 marks linear and 1 logarithmic binning, matching the two branches below.
    m.spectrumBinScale = binning == "linear" ? 0 : 1;
    m.spectrumBinStart = vmin;
    m.spectrumBinEnd = vmax;
    m.spectrumBinWidth = width;
    m.spectrumBinNum = nbins;
    // One scorer component per bin.
    m.updateScorerComponents(spectraScorer, nbins);
    if (m.spectrumBinScale == 0) {
      // Bins per unit of the quantity: 4 bins over 0 to 12 give 4 / 12 = 0.333.
      m.spectrumLin2Idx = static_cast<float>(nbins) / (vmax - vmin);
      m.spectrumLog2Idx = 0;
    } else {
      m.spectrumLin2Idx = 0;
      // Bins per unit of natural log, unlike width, which is in decades: 100 bins from 1e-6 to 100
      // give 100 / ln(1e8) ≈ 5.43.
      m.spectrumLog2Idx = static_cast<float>(nbins) / std::log(vmax / vmin);
    }
  }
}

}  // namespace brix
