// Reading pencil-beam and pbmaster definitions into PencilBeam records: the block forms, the key-by-key
// definition line, the column mode and the sigma-squared beam model.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "beam/pencil_beam.h"
#include "beam/pencil_beams.h"
#include "core/beam_settings.h"
#include "core/colors.h"
#include "core/fatal_error.h"
#include "input/definition_list.h"
#include "input/input_location.h"
#include "input/known_symbols.h"
#include "input/parameter_conflicts.h"
#include "input/parsed_block.h"
#include "input/string_tools.h"
#include "materials/particle_table.h"

namespace brix {

namespace {

// Names of the seven sigma-squared parameters in their fixed order.
const char* const kSigsqKeys[7] = {"sigmaSqr_D_ISO", "sigmaSqr_aX", "sigmaSqr_bX", "sigmaSqr_cX",
                                   "sigmaSqr_aY",    "sigmaSqr_bY", "sigmaSqr_cY"};

// Smallest share of a Gaussian energy (or momentum) distribution that the window [Emin, Emax] may hold.
// Sampling redraws until it hits the window, so below this share a primary would cost thousands of
// draws; a window that far in the tail is an input mistake, not a spectrum.
constexpr double kMinGaussianWindowShare = 1e-4;
// A beam's numeric tag (field number x 1000000 + beam number) is 32 bits wide.
constexpr long kMaxPBTag = 2147483647;

// Words are compared in lower case, so "Gauss" and "GAUSS" both match. -1 marks an unknown word.
// No word gives XsecSigmaSquared, which only the sigma-squared keys set.
int xsecFromWord(const std::string& word) {
  const std::string w = tolower(word);
  if (w == "pin" || w == "dot") return XsecPin;
  if (w == "square" || w == "rect" || w == "box") return XsecBox;
  if (w == "disc" || w == "circle" || w == "ellipse") return XsecDisc;
  if (w == "gauss" || w == "1g" || w == "gaussian" || w == "singlegaussian") return XsecGauss;
  if (w == "emittance") return XsecEmittance;
  if (w == "pointsource") return XsecPointSource;
  if (w == "uparrow") return XsecUpArrow;
  if (w == "2g" || w == "doublegaussian") return XsecDoubleGauss;
  if (w == "brix") return XsecBrix;
  if (w == "kep") return XsecKep;
  return -1;
}

// -1 for "triangular" (refused), else the distribution kind; unknown words give the Gaussian.
int edistribFromWord(const std::string& word) {
  const std::string w = tolower(word);
  if (w == "monoenergetic" || w == "monochromatic" || w == "line") return EdistribMono;
  if (w == "box" || w == "rectangular" || w == "flat" || w == "uniform") return EdistribUniform;
  if (w == "triangular") return -1;
  return EdistribGauss;
}

// Only the first occurrence changes: a line holding "pSpread" twice keeps the second.
std::string replaceFirst(std::string s, const std::string& from, const std::string& to) {
  const std::size_t pos = s.find(from);
  if (pos != std::string::npos) s.replace(pos, from.size(), to);
  return s;
}

// Name of a definition: its text before the first '=', trimmed.
std::string defName(const std::string& def) { return trim(def.substr(0, def.find('='))); }

// The standard normal CDF: z = 0 gives 0.5, z = 1 about 0.841, large z tends to 1.
double normalCdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

}  // namespace

// ---- definition errors ----

namespace {

// Where the definition stands in the input, " (line N of ...)"; empty for a beam built by the program.
std::string lineSuffix(const PencilBeam& b) {
  // inputLine stays -1 for beams the program builds, so they get no suffix.
  return b.inputLine > 0 ? " (" + inputLineName(b.inputLine) + ")" : std::string();
}

std::string headerRow(const PencilBeam& b) {
  return "Error in definition of pencil beam with ID = " + b.ID + " for field " + b.fieldID + lineSuffix(b);
}

// The global beam keys (pbE, pbFWHM, ...) behind a failure of the default beam, as the input wrote them:
// the keys a message names ("FWHM = -1 is not ...", or the energy keys for an energy error), else all.
std::vector<std::string> legacySourcesOf(const std::vector<std::string>& messages) {
  // "named" collects the sources of keys that some message mentions; when none matches, every
  // recorded source is shown.
  std::vector<std::string> named, all;
  for (const LegacyBeamKey& k : pbLegacySources) {
    all.push_back(k.source);
    // Keys starting with 'E', and Pspread, also count as named by any message starting with
    // "Energy".
    const bool energyKey = k.key.rfind('E', 0) == 0 || k.key == "Pspread";
    for (const std::string& m : messages)
      if (m.rfind(k.key + " = ", 0) == 0 || (energyKey && m.rfind("Energy", 0) == 0)) {
        named.push_back(k.source);
        break;
      }
  }
  return named.empty() ? all : named;
}

// Every failure of a definition: the messages in red, the definition line, then a stop with status 1. The
// default beam is the program's line built from the global beam keys: the keys are named where the input
// wrote them instead.
[[noreturn]] void definitionError(const PencilBeam& b, const std::string& line,
                                  const std::vector<std::string>& messages) {
  // Compared by address: only the program-wide default beam qualifies, and only when global keys
  // were recorded for it.
  const bool fromGlobalKeys = &b == &pbdefault && !pbLegacySources.empty();
  std::cerr << redcolor;
  for (const std::string& m : messages)
    std::cerr << (fromGlobalKeys && m == headerRow(b) ? "Error in the global beam keys, which define the beam of "
                                                        "field " + b.fieldID
                                                      : m)
              << "\n";
  if (fromGlobalKeys) {
    for (const std::string& s : legacySourcesOf(messages)) std::cerr << "\t" << s << "\n";
  } else {
    std::cerr << (b.lMaster ? "pbmaster: " : "pb: ") << line << "\n";
  }
  std::cerr << normalcolor << std::flush;
  // Never returns, so a caller can place one definitionError after another (as at the
  // unknown-field check) without a return between them.
  haltWithError();
}

// Default stream precision: six significant digits.
std::string num(double x) {
  std::ostringstream s;
  s << x;
  return s.str();
}

// A count as given, with every digit that tells 2.0000001 from 2.
std::string wholeNumberText(double x) {
  std::ostringstream s;
  // Fifteen significant digits: 2.0000001 prints as such instead of as 2.
  s.precision(15);
  s << x;
  return s.str();
}

}  // namespace

// ---- block forms ----

void PencilBeam::import(ParsedBlock* block) {
  inputLine = blockHeadLine(*block);
  std::vector<std::string> lines = block->getParamLines();
  const bool oneLine = block->kind == ParsedBlock::kOneLineBlock;
  // A block with no parameter lines is read from its whole content as one line.
  if (lines.empty()) lines.push_back(block->getContent());
  std::vector<std::string> defs;
  for (const std::string& l : lines)
    for (const std::string& piece : strtokens(l, ";")) defs.push_back(piece);

  std::string line;
  if (oneLine) {
    // The first piece still holds the ID and field ID words, so the rejoined line has the header
    // init expects.
    for (const std::string& piece : defs) line += piece + ";";
  } else {
    std::string id, fid;
    // The line of the block's head ("pb<"): the block's own text starts on the line after it.
    const std::string where = inputLineName(inputLine);
    // Any nonzero status from getParam_Unique is reported as a repeated key, and the run ends.
    for (const auto& [key, target] : {std::pair<const char*, std::string*>{"ID", &id}, {"fieldID", &fid}}) {
      if (getParam_Unique(defs, key, *target, std::string()) == 0) continue;
      std::cerr << redcolor << "Error in " << block->name << " definition starting at " << where << "\n"
                << key << " is given more than once: a beam has one ID and belongs to one field\n"
                << normalcolor << std::flush;
      haltWithError();
    }
    id = trim(id);
    fid = trim(fid);
    if (lMaster && !id.empty()) {
      std::cerr << redcolor << "Error in pbmaster definition starting at " << where << "\n"
                << "The ID parameter must not be present in a pbmaster (there's only one master for each field)."
                << "\n" << normalcolor << std::flush;
      haltWithError();
    }
    if (!lMaster && id.empty()) {
      std::cerr << redcolor << "Error in pb definition starting at " << where << "\n"
                << "In multi-line definition mode the ID parameter must be explicitly declared as ID = ... ;"
                << "\n" << normalcolor << std::flush;
      haltWithError();
    }
    if (fid.empty()) {
      std::cerr << redcolor << "Error in " << block->name << " definition starting at " << where << "\n"
                << "In multi-line definition mode the field ID parameter must be explicitly declared as "
                   "fieldID = ... ;"
                << "\n" << normalcolor << std::flush;
      haltWithError();
    }
    std::string rest;
    for (std::string d : defs) {
      d = trim(d);
      // ID and fieldID are taken out here because they are rebuilt below as the header words.
      if (d.empty() || d.rfind("ID", 0) == 0 || d.rfind("fieldID", 0) == 0) continue;
      rest += d + "; ";
    }
    // For ID = 7 and fieldID = 2 this gives "7 2 ; FWHM=1; ...". A master's empty id leaves a
    // single header word, as initMaster requires.
    line = id + " " + fid + " ; " + rest;
  }
  if (lMaster)
    initMaster(line);
  else
    init(line);
}

void PencilBeam::copyFromMaster() {
  // The first master whose fieldID matches wins.
  for (const PencilBeam& m : pbmasters) {
    if (m.fieldID != fieldID) continue;
    const std::string ownID = ID;
    const int32_t ownLine = inputLine;
    *this = m;
    ID = ownID;
    inputLine = ownLine;
    return;
  }
  // Without a master the record keeps the values it already had and is marked as a plain beam.
  lMaster = false;
}

void PencilBeam::initMaster(const std::string& line) {
  lMaster = true;
  // Set before init, so a master without a particle key is a proton; a stated particle overrides
  // it.
  particle = particleManager.name2idx("proton");
  init(line);
  // init read from its own copy of the pieces. The master's columns and v are read again here from
  // the untouched line.
  std::vector<std::string> defs = strtokens(line, ";");
  std::vector<std::string> cols;
  getParam_Unique(defs, "columns", cols, std::vector<std::string>());
  columns.clear();
  // Each name is followed by one blank: columns "P.x  T" become "P.x T ".
  for (const std::string& c : cols)
    for (const std::string& w : strtokens(c, " \t")) columns += w + " ";
  vec3dRT vv = v;
  // init stored the normalised direction. A stated v is read again here as written and replaces
  // it; when v is absent the normalised value stays.
  getParam_Unique(defs, "v", vv, v);
  v = vv;
}

// ---- the definition line ----

void PencilBeam::init(std::string line) {
  // Each normal return pops this level (column mode, unknown keys, end of init); definitionError
  // ends the run without popping.
  pushKnownSymbolsStack();
  line = replaceFirst(trim(line), "pSpread", "Pspread");
  std::vector<std::string> pieces = strtokens(line, ";");
  // An empty line gives an empty header, which the word-count checks below refuse.
  const std::string header = pieces.empty() ? std::string() : pieces[0];
  std::vector<std::string> words = strtokens(header, " \t");

  if (lMaster) {
    // A master's header is exactly one word: its field ID.
    if (words.size() != 1)
      definitionError(*this, line, {"Error in pbmaster definition",
                                    "The ID parameter must not be present in a pbmaster (there's only one "
                                    "master for each field)."});
    fieldID = trim(words[0]);
  } else {
    // A definition line holds the two IDs before its first ';' (a column line, without ';', holds its values
    // after them): more words there would be values read as nothing, and the beam would run as its master.
    const bool definitions = line.find(';') != std::string::npos;
    // A column line has no ';', so its values may follow the two IDs.
    if (words.size() < 2 || (definitions && words.size() > 2))
      definitionError(*this, line,
                      {"Error in pencil beam definition: first and second parameters must be the pencil beam "
                       "ID and the field ID",
                       "Instead I've found: " + header});
    ID = trim(words[0]);
    fieldID = trim(words[1]);
  }
  long n = 0;
  // A purely numeric field ID becomes "Field_<n>", and n feeds the beam's tag: "3" gives "Field_3"
  // and n = 3.
  const bool numberedField = isInteger(fieldID, &n);
  if (numberedField) fieldID = "Field_" + fieldID;
  ifield = getReferencedField(fieldID);
  if (ifield < 0) {
    if (lMaster)
      definitionError(*this, line,
                      {"Error in pbmaster definition: field with ID= " + fieldID + " not found in field list"});
    definitionError(*this, line, {"Error in pencil beam definition: field with ID= " + fieldID +
                                  " not found in field list for PB " + ID});
  }
  // The numeric tag is field number x 1000000 + beam number in 32 bits: numbers that do not fit would wrap
  // into some other beam's tag.
  const std::string tagRange =
      "the beam's tag (field number x 1000000 + beam number) must lie within +-" + std::to_string(kMaxPBTag);
  if (numberedField) {
    // The bound is 2147483647 / 1000000 = 2147 by integer division, so field number 2148 is
    // refused.
    if (n < -kMaxPBTag / 1000000 || n > kMaxPBTag / 1000000)
      definitionError(
          *this, line,
          {std::string(lMaster ? "Error in pbmaster definition" : "Error in pencil beam definition") +
           ": field number " + std::to_string(n) + " is out of range; " + tagRange});
    // Field 3 gives a base tag of 3000000.
    pbtag = static_cast<int32_t>(n * 1000000);
  }
  if (!lMaster) {
    // The master's values arrive before any key is read, so each key this line states overrides
    // the inherited one. lMaster is reset because the copy brought the master's true.
    copyFromMaster();
    lMaster = false;
  }
  long k = 0;
  if (!lMaster && isInteger(ID, &k)) {
    // Worked in long so the test sees the sum before it could wrap: field 3, beam 42 gives tag
    // 3000042 and PBID 42.
    const long tag = static_cast<long>(pbtag) + k;
    if (k < -kMaxPBTag || k > kMaxPBTag || tag < -kMaxPBTag || tag > kMaxPBTag)
      definitionError(*this, line,
                      {"Error in pencil beam definition: beam number " + std::to_string(k) +
                       " is out of range; " + tagRange});
    pbtag = static_cast<int32_t>(tag);
    PBID = static_cast<int32_t>(k);
  }
  // No ';' means a column line. columnModeInit rebuilds it as a definition line and calls init
  // again, which pushes and pops its own symbol level.
  if (line.find(';') == std::string::npos) {
    columnModeInit(line);
    popKnownSymbolsStack();
    return;
  }

  // Definitions.
  std::vector<std::string> defs(pieces.begin() + 1, pieces.end());
  for (std::string& d : defs) d = trim(d);
  std::vector<std::string> kept;
  for (const std::string& d : defs)
    if (!d.empty()) kept.push_back(d);
  // Empty pieces, such as the one after a trailing "; ", are dropped.
  defs = kept;
  const std::string H =
      lMaster ? "Error in pbmaster definition for field " + fieldID + lineSuffix(*this) : headerRow(*this);
  // Every refusal starts with H, the header naming the beam or master and its input line.
  auto fail = [&](std::vector<std::string> messages) {
    messages.insert(messages.begin(), H);
    definitionError(*this, line, messages);
  };
  auto check = [&](int status) {
    if (status != 0) fail({});
  };
  // A nonzero status from the shared checker stops the definition; the checker is the one that
  // reports.
  if (checkAssignmentSigns(defs) != 0) fail({});
  // Whatever is left in defs at the end is reported as unknown, so the names are taken here,
  // before any reading. stated() looks at this fixed list.
  std::vector<std::string> names;
  for (const std::string& d : defs) names.push_back(defName(d));

  // A general key may not stand beside its specific forms: FWHM together with FWHMx is refused.
  static const char* const conflicts[][2] = {
      {"T", "Tu E Eu Emean Eumean"},
      {"FWHM", "FWHMx FWHMy"},
      {"Pspread", "Espread Euspread EFWHM EuFWHM Estdev Eustdev"},
      {"Emin", "Eumin"},
      {"Emax", "Eumax"},
      {"VSD", "VSDx VSDy"},
      {"twissAlpha", "twissAlphaX twissAlphaY"},
      {"twissBeta", "twissBetaX twissBetaY"},
      {"emittance", "emittanceX emittanceY"},
      {"sigmaSqrModel", "sigmaSqr_D_ISO sigmaSqr_aX sigmaSqr_bX sigmaSqr_cX sigmaSqr_aY sigmaSqr_bY sigmaSqr_cY"},
  };
  for (const auto& c : conflicts)
    if (detectConflictingParams(defs, c[0], c[1])) fail({});
  // FWHM, FWHMx and sigma1X all set the x width, so at most one of them may appear; likewise FWHMy
  // and sigma1Y.
  if (detectMultipleAliases(names, "FWHM FWHMx sigma1X") || detectMultipleAliases(names, "FWHMy sigma1Y")) fail({});
  auto stated = [&](const char* key) { return findString(key, names) >= 0; };
  // A stated value must be a finite number in its range: a width of nan or -1 would leave the template's
  // width in place (a pin beam), inf would wreck the field check. Each refusal names the key and value.
  enum Need { kFinite, kNonNegative, kPositive, kNonNegativeOrInf };
  // Only checks keys this line states; inherited values pass unchecked. kNonNegativeOrInf admits
  // +inf, kept for the open limits Emax and rmax.
  auto need = [&](const char* key, double x, Need n, const char* what) {
    if (!stated(key)) return;
    bool ok = std::isfinite(x);
    if (n == kNonNegative) ok = ok && x >= 0;
    if (n == kPositive) ok = ok && x > 0;
    if (n == kNonNegativeOrInf) ok = !std::isnan(x) && x >= 0;
    if (ok) return;
    static const char* const rule[] = {"a finite number", "a finite number of at least 0",
                                       "a finite number above 0", "a number of at least 0 (or inf)"};
    fail({std::string(key) + " = " + num(x) + " is not " + what + ": it must be " + rule[n]});
  };
  // A refusal prints the vector as "[x,y,z]". The non-zero rule is asked for the direction only.
  auto needVector = [&](const char* key, const vec3dRT& x, bool nonZero, const char* what) {
    const std::string k = key;  // stated whole or by components (the column mode's "v.x")
    if (!stated(key) && !stated((k + ".x").c_str()) && !stated((k + ".y").c_str()) && !stated((k + ".z").c_str()))
      return;
    const bool finite = std::isfinite(x.x) && std::isfinite(x.y) && std::isfinite(x.z);
    if (finite && (!nonZero || x.x != 0 || x.y != 0 || x.z != 0)) return;
    std::ostringstream v;
    v << "[" << x.x << "," << x.y << "," << x.z << "]";
    fail({std::string(key) + " = " + v.str() + " is not " + what + ": it must have three finite components" +
          (nonZero ? ", not all 0" : "")});
  };

  // Particle. An unknown name is refused here: it would become index 255 and later index the tables.
  std::string pname;
  check(getParam_Unique(defs, "particle", pname, std::string("notset")));
  if (pname != "notset") {
    const uint8_t idx = particleManager.name2idx(trim(pname));
    if (idx == kNoParticle || idx >= PData.size())
      fail({"unknown particle: " + pname + " (see the particle list of 'brix -particles')"});
    particle = idx;
  }
  // An unstated P keeps the inherited or default origin.
  vec3dRT pv = P;
  check(getParam_Unique(defs, "P", pv, P));
  needVector("P", pv, false, "a position [cm]");
  P = pv;
  vec3dRT vv = v;
  check(getParam_Unique(defs, "v", vv, v));
  needVector("v", vv, true, "a beam direction");
  // Example: v = (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
  const float vlen = std::sqrt(vv.x * vv.x + vv.y * vv.y + vv.z * vv.z);
  if (vlen > 0 && std::isfinite(vlen)) {
    vv = vec3dRT(vv.x / vlen, vv.y / vlen, vv.z / vlen);
  } else if (vv.x != 0 || vv.y != 0 || vv.z != 0) {
    // Components whose squares leave single precision (1e30, 1e-30): a direction all the same, normalised in
    // double precision (in single precision it would become (0,0,0) or NaN and stop every track).
    const double x = vv.x, y = vv.y, z = vv.z, n = std::sqrt(x * x + y * y + z * z);
    vv = vec3dRT(static_cast<float>(x / n), static_cast<float>(y / n), static_cast<float>(z / n));
  }
  v = vv;

  // Energy.
  const double mass = particle < PData.size() ? PData[particle].m : 0.0;
  // Per-nucleon energies scale by the mass in atomic mass units: at 2 x 931.494 MeV, 100 MeV/u
  // becomes 200 MeV.
  const double perNucleon = mass / kAtomicMassUnitMeV;
  double E = -1;
  check(getParam_Unique(defs, "T", E, E));
  check(getParam_Unique(defs, "E", E, E));
  // Each later read overwrites E, so when more than one of T, E and Emean is stated the last read
  // wins. The conflict table refuses T beside the other four.
  check(getParam_Unique(defs, "Emean", E, E));
  // A stated energy must be a positive number: a zero or negative one would leave the template's energy
  // in place, and the run would track a beam the input never asked for.
  auto refuseEnergy = [&](double value, const char* unit) {
    fail({"Energy error: the kinetic energy must be above 0; found " + num(value) + " " + unit});
  };
  const bool totalStated = stated("T") || stated("E") || stated("Emean");
  if (totalStated && !(E > 0 && std::isfinite(E))) refuseEnergy(E, "MeV");
  // Per-nucleon keys are read only when no total energy was stated (E still -1).
  if (E < 0) {
    double Eu = -1;
    check(getParam_Unique(defs, "Tu", Eu, Eu));
    check(getParam_Unique(defs, "Eu", Eu, Eu));
    check(getParam_Unique(defs, "Eumean", Eu, Eu));
    if ((stated("Tu") || stated("Eu") || stated("Eumean")) && !(Eu > 0 && std::isfinite(Eu))) refuseEnergy(Eu, "MeV/u");
    // When nothing is stated Eu stays -1 and E becomes negative, so the branches below treat it as
    // absent.
    E = Eu * perNucleon;
  }
  if (E > 0) {
    T = E;
    Tmean = static_cast<float>(E);
  } else if (lMaster) {
    T = 100;
    Tmean = 100;
  } else {
    Tmean = static_cast<float>(T);
  }

  // Widths.
  float xw = -1, yw = -1;
  check(getParam_Unique(defs, "FWHM", xw, xw));
  need("FWHM", xw, kNonNegative, "a spot width [cm]");
  check(getParam_Unique(defs, "FWHMx", xw, xw));
  need("FWHMx", xw, kNonNegative, "a spot width [cm]");
  // A sigma counts only when this definition states it: an inherited sigma must not override the
  // width the beam itself gives.
  const bool s1x = stated("sigma1X"), s1y = stated("sigma1Y");
  check(getParam_Unique(defs, "sigma1X", sigma1X, sigma1X));
  need("sigma1X", sigma1X, kNonNegative, "a spot width [cm]");
  // A sigma becomes an FWHM: sigma1X = 0.5 cm gives xw = 1.17741 cm.
  if (s1x && sigma1X >= 0) xw = kFWHMperSigma * sigma1X;
  check(getParam_Unique(defs, "sigma2X", sigma2X, sigma2X));
  need("sigma2X", sigma2X, kNonNegative, "a spot width [cm]");
  check(getParam_Unique(defs, "FWHMy", yw, yw));
  need("FWHMy", yw, kNonNegative, "a spot width [cm]");
  check(getParam_Unique(defs, "sigma1Y", sigma1Y, sigma1Y));
  need("sigma1Y", sigma1Y, kNonNegative, "a spot width [cm]");
  if (s1y && sigma1Y >= 0) yw = kFWHMperSigma * sigma1Y;
  check(getParam_Unique(defs, "sigma2Y", sigma2Y, sigma2Y));
  need("sigma2Y", sigma2Y, kNonNegative, "a spot width [cm]");
  // Y sigmas fall back to X sigmas when missing.
  if (sigma1Y < 0 && sigma1X >= 0) sigma1Y = sigma1X;
  if (sigma2Y < 0 && sigma2X >= 0) sigma2Y = sigma2X;
  if (xw >= 0) {
    FWHMx = xw;
    // FWHM = 1 alone gives FWHMx = FWHMy = 1.
    FWHMy = yw >= 0 ? yw : xw;
  }

  // Energy spread.
  check(getParam_Unique(defs, "Pspread", Pspread, Pspread));
  need("Pspread", Pspread, kNonNegative, "a momentum spread");
  check(getParam_Unique(defs, "Espread", Espread, Espread));
  need("Espread", Espread, kNonNegative, "an energy spread");
  check(getParam_Unique(defs, "EFWHM", EFWHM, EFWHM));
  need("EFWHM", EFWHM, kNonNegative, "an energy spread [MeV]");
  if (stated("EuFWHM")) {
    double x = 0;
    check(getParam_Unique(defs, "EuFWHM", x, x));
    need("EuFWHM", x, kNonNegative, "an energy spread [MeV/u]");
    EFWHM = static_cast<float>(x * perNucleon);
  }
  // Espread is relative to the mean energy and replaces EFWHM: 0.01 at 150 MeV gives 1.5 MeV.
  if (Espread != 0) EFWHM = Espread * Tmean;
  double Estdev = 0, Eustdev = 0;
  check(getParam_Unique(defs, "Estdev", Estdev, 0.0));
  need("Estdev", Estdev, kNonNegative, "an energy spread [MeV]");
  check(getParam_Unique(defs, "Eustdev", Eustdev, 0.0));
  need("Eustdev", Eustdev, kNonNegative, "an energy spread [MeV/u]");
  // Later forms win: Eustdev over Estdev over Espread over EFWHM. Estdev = 1 MeV gives EFWHM =
  // 2.35482 MeV.
  if (Estdev > 0) EFWHM = static_cast<float>(kFWHMperSigmaD * Estdev);
  if (Eustdev > 0) EFWHM = static_cast<float>(Eustdev * perNucleon * kFWHMperSigmaD);

  std::string dist;
  // With no Edistrib the word is "gaussian", which may still become monoenergetic further down.
  check(getParam_Unique(defs, "Edistrib", dist, std::string("gaussian")));
  const int ed = edistribFromWord(trim(dist));
  if (ed < 0) {
    std::cout << "triangular E distribution not yet implemented\n" << std::flush;
    haltWithError();
  }
  Edistrib = ed;
  // Checked against the spreads in force, inherited ones included.
  if (Edistrib == EdistribMono && (Espread != 0 || Pspread != 0 || EFWHM != 0))
    fail({"For monoenergetic source, Espread=Pspread=EFWHM=0 is requested"});
  if (Edistrib == EdistribUniform && (Espread != 0 || Pspread != 0))
    fail({"For uniform source, Espread=Pspread=0 is requested"});

  check(getParam_Unique(defs, "Emin", Emin, Emin));
  need("Emin", Emin, kNonNegative, "an energy [MeV]");
  check(getParam_Unique(defs, "Emax", Emax, Emax));
  need("Emax", Emax, kNonNegativeOrInf, "an energy [MeV]");
  if (stated("Eumin")) {
    double x = 0;
    check(getParam_Unique(defs, "Eumin", x, x));
    need("Eumin", x, kNonNegative, "an energy [MeV/u]");
    Emin = static_cast<float>(x * perNucleon);
  }
  if (stated("Eumax")) {
    double x = 0;
    check(getParam_Unique(defs, "Eumax", x, x));
    need("Eumax", x, kNonNegativeOrInf, "an energy [MeV/u]");
    Emax = static_cast<float>(x * perNucleon);
  }
  const std::string range = "ERange=[" + num(Emin) + "," + num(Emax) + "]";
  // A monoenergetic beam must sit inside its window: Emin <= Tmean <= Emax.
  if (Edistrib == EdistribMono && !(Emin <= Tmean && Tmean <= Emax))
    fail({"Energy range error: monoenergetic source is not within given range",
          range + " is not consistent with Emin < " + num(Tmean) + " < Emax"});
  if (Edistrib == EdistribUniform) {
    // A uniform distribution without a width takes it from the window: Emin 90, Emax 110 give
    // EFWHM 20 and Tmean 100.
    if (EFWHM == 0) {
      if (!std::isfinite(Emax))
        fail({"when using Emin and Emax to define a uniform distribution, Emax must be less than infinity",
              "Please explicitly declare a finite maximum energy Emax"});
      EFWHM = Emax - Emin;
      Tmean = Emin + EFWHM / 2;
    }
    const std::string limits =
        "energy distribution limits " + num(Tmean - EFWHM / 2) + " - " + num(Tmean + EFWHM / 2);
    // A width and mean given directly must fit within [0, ...] and within [Emin, Emax]. Tmean 10
    // with EFWHM 30 reaches down to -5 and is refused.
    if (Tmean - EFWHM / 2 < 0)
      fail({"Energy range error: rectangular energy distribution extends to negative kinetic energy", limits,
            H, "Energy range error: rectangular source is not within given range", range, limits});
    if (Tmean - EFWHM / 2 < Emin || Tmean + EFWHM / 2 > Emax)
      fail({"Energy range error: rectangular source is not within given range", range, limits});
  }
  // Emin must lie strictly below Emax; an equal pair is refused.
  if (!(0 <= Emin && Emin < Emax))
    fail({"Energy range error:", range + " is not consistent with 0 <= Emin < Emax"});
  // A Gaussian with no spread at all is run as monoenergetic, which is what an unstated Edistrib
  // comes to for a beam without spreads.
  if (Edistrib == EdistribGauss && EFWHM == 0 && Pspread == 0) Edistrib = EdistribMono;
  if (Edistrib == EdistribGauss) {
    // Share of the distribution inside the window; the sampler redraws until it hits the window.
    double share;
    if (Pspread != 0) {
      // Relativistic momentum from kinetic energy, p = sqrt((2m + T) T). Pspread is the FWHM of p
      // as a fraction of p0, so sp is its sigma.
      auto momentum = [&](double Tk) { return std::sqrt((2 * mass + Tk) * Tk); };
      const double p0 = momentum(Tmean), sp = Pspread * p0 / 2.35482;
      const double hi = std::isfinite(Emax) ? normalCdf((momentum(Emax) - p0) / sp) : 1.0;
      share = hi - normalCdf((momentum(Emin) - p0) / sp);
    } else {
      // Example: EFWHM 2.35482 gives s = 1. Tmean 100, Emin 0, Emax 101 give a share of about
      // Phi(1) - Phi(-100) = 0.841.
      const double s = EFWHM / 2.35482;
      const double hi = std::isfinite(Emax) ? normalCdf((Emax - Tmean) / s) : 1.0;
      share = hi - normalCdf((Emin - Tmean) / s);
    }
    // Written with ! so that a share that is not a number is refused too.
    if (!(share >= kMinGaussianWindowShare))
      fail({"Energy range error: the window " + range + " holds only a fraction " + num(share) +
            " of the gaussian energy distribution around " + num(Tmean) + " MeV",
            "please widen Emin,Emax or check the energy spread"});
  }

  // Beam frame rotation, radial limits, divergence.
  double deg = alpha / kBeamDeg2Rad;
  check(getParam_Unique(defs, "alpha", deg, deg));
  need("alpha", deg, kFinite, "an angle [deg]");
  alpha = static_cast<float>(deg * kBeamDeg2Rad);
  check(getParam_Unique(defs, "rmin", rmin, rmin));
  need("rmin", rmin, kNonNegative, "a radius [cm]");
  check(getParam_Unique(defs, "rmax", rmax, rmax));
  need("rmax", rmax, kNonNegativeOrInf, "a radius [cm]");
  // Only when either radius is stated; the defaults 0 and inf always pass.
  if (stated("rmin") || stated("rmax"))
    if (!(rmin < rmax)) fail({"rmin = " + num(rmin) + " and rmax = " + num(rmax) + ": rmin must lie below rmax"});
  check(getParam_Unique(defs, "refPlaneDistance", refPlaneDistance, refPlaneDistance));
  need("refPlaneDistance", refPlaneDistance, kFinite, "a distance [cm]");
  check(getParam_Unique(defs, "VSD", VSDx, VSDx));
  need("VSD", VSDx, kFinite, "a virtual source distance [cm]");
  check(getParam_Unique(defs, "VSDx", VSDx, VSDx));
  need("VSDx", VSDx, kFinite, "a virtual source distance [cm]");
  // VSDy defaults to VSDx, so VSD = 50 alone sets both axes to 50.
  check(getParam_Unique(defs, "VSDy", VSDy, VSDx));
  need("VSDy", VSDy, kFinite, "a virtual source distance [cm]");

  double np = 1000;
  // The default passed here is 1000, not the inherited count; the same holds for N below with 1.
  check(getParam_Unique(defs, "nprim", np, 1000.0));
  // A whole number that fits the beam's 32-bit count; anything else (a fraction, negative, too large, not a
  // number) would turn into some other count: 1.5 primaries into 1.
  if (!(np >= 0 && np < 2147483648.0 && np == std::trunc(np)))
    definitionError(*this, line,
                    {headerRow(*this), "nprim = " + wholeNumberText(np) +
                                           " is not a number of primaries (0 to 2147483647): primaries are "
                                           "counted in whole numbers"});
  nprim = static_cast<int32_t>(np);
  check(getParam_Unique(defs, "N", N, 1.0f));
  need("N", N, kNonNegative, "a number of particles");
  if (stated("N") && N > static_cast<float>(kMaxBeamParticles))
    fail({"N = " + num(N) +
          " is not a number of particles a pencil beam can stand for: it must lie from 0 to " +
          num(kMaxBeamParticles) + " (its doses would leave single precision)"});

  // Beam shape.
  std::string xs;
  check(getParam_Unique(defs, "Xsec", xs, std::string()));
  // An empty or absent Xsec keeps the shape the record already has.
  if (!trim(xs).empty()) {
    const int code = xsecFromWord(trim(xs));
    if (code < 0) {
      std::cerr << "Unknown cross section: " << xs << "\n"
                << "allowed values are = "
                   "pin|dot|square|rect|box|disc|circle|ellipse|gauss|1G|gaussian|SingleGaussian|emittance|2G|"
                   "DoubleGaussian|uparrow\n";
      fail({});
    }
    Xsec = code;
  }
  if (Xsec == XsecDoubleGauss) {
    check(getParam_Unique(defs, "weight1", weight1, 1.0f));
    need("weight1", weight1, kNonNegative, "a weight");
    check(getParam_Unique(defs, "weight2", weight2, 0.0f));
    need("weight2", weight2, kNonNegative, "a weight");
    const float sum = weight1 + weight2;
    if (!(sum > 0)) {
      std::cerr << redcolor << "Double Gaussian: sum of weights is not a positive number\n"
                << "weight1 = " << weight1 << "\nweight2 = " << weight2 << "\n";
      fail({});
    }
    // Weights are normalised to sum 1: 3 and 1 become 0.75 and 0.25.
    weight1 /= sum;
    weight2 /= sum;
  }
  // Xsec defaults to pin, so nonzero widths without a shape (here or in the master) are refused.
  if (Xsec == XsecPin && (FWHMx != 0 || FWHMy != 0))
    fail({"pin-like Xsec requested in contrast with finite FWHM: please check input file"});
  if ((stated("theta_min") || stated("theta_max")) && Xsec != XsecPointSource)
    fail({"theta_min and theta_max parameters are allowed for Xsec=pointsource only"});
  // Point-source angles are read in degrees; the default pi rad reads as 180.
  double tmin = theta_min / kBeamDeg2Rad, tmax = theta_max / kBeamDeg2Rad;
  check(getParam_Unique(defs, "theta_min", tmin, tmin));
  need("theta_min", tmin, kNonNegative, "a polar angle [deg]");
  check(getParam_Unique(defs, "theta_max", tmax, tmax));
  need("theta_max", tmax, kNonNegative, "a polar angle [deg]");
  // The 1e-4 degree margin lets 180 pass after rounding through radians.
  if ((stated("theta_min") || stated("theta_max")) && !(tmin <= tmax && tmax <= 180 + 1e-4))
    fail({"theta_min = " + num(tmin) + " and theta_max = " + num(tmax) +
          ": the polar angles must satisfy 0 <= theta_min <= theta_max <= 180 [deg]"});
  theta_min = static_cast<float>(tmin * kBeamDeg2Rad);
  theta_max = static_cast<float>(tmax * kBeamDeg2Rad);

  // Emittance model.
  check(getParam_Unique(defs, "twissAlpha", twissAlphaX, twissAlphaX));
  check(getParam_Unique(defs, "twissAlphaX", twissAlphaX, twissAlphaX));
  // Each Y value defaults to the X value just settled, so twissAlpha alone sets both axes.
  check(getParam_Unique(defs, "twissAlphaY", twissAlphaY, twissAlphaX));
  check(getParam_Unique(defs, "twissBeta", twissBetaX, twissBetaX));
  check(getParam_Unique(defs, "twissBetaX", twissBetaX, twissBetaX));
  check(getParam_Unique(defs, "twissBetaY", twissBetaY, twissBetaX));
  check(getParam_Unique(defs, "emittance", emittanceX, emittanceX));
  check(getParam_Unique(defs, "emittanceX", emittanceX, emittanceX));
  check(getParam_Unique(defs, "emittanceY", emittanceY, emittanceX));
  check(getParam_Unique(defs, "emittanceRefPlaneDistance", emittanceRefPlaneDistance, emittanceRefPlaneDistance));
  // Aliases share a stored value: each stated alias is checked against the member it was read
  // into.
  for (const char* k : {"twissAlpha", "twissAlphaX", "twissAlphaY"})
    need(k, std::string(k) == "twissAlphaY" ? twissAlphaY : twissAlphaX, kFinite, "a Twiss parameter");
  for (const char* k : {"twissBeta", "twissBetaX", "twissBetaY"})
    need(k, std::string(k) == "twissBetaY" ? twissBetaY : twissBetaX, kPositive, "a Twiss beta [cm]");
  for (const char* k : {"emittance", "emittanceX", "emittanceY"})
    need(k, std::string(k) == "emittanceY" ? emittanceY : emittanceX, kNonNegative, "an emittance [cm rad]");
  need("emittanceRefPlaneDistance", emittanceRefPlaneDistance, kFinite, "a distance [cm]");
  // gamma = (1 + alpha^2) / beta: the default alpha 0 and beta 16 give 0.0625.
  twissGammaX = (twissAlphaX * twissAlphaX + 1) / twissBetaX;
  twissGammaY = (twissAlphaY * twissAlphaY + 1) / twissBetaY;

  // Sigma-squared model.
  if (stated("sigmaSqr_s0")) {
    std::cerr << redcolor << "parameter sigmaSqr_s0 deprecated in favour of sigmaSqr_D_ISO" << normalcolor << "\n";
    for (std::string& d : defs) d = replaceFirst(d, "sigmaSqr_s0", "sigmaSqr_D_ISO");
    for (std::string& nm : names) nm = replaceFirst(nm, "sigmaSqr_s0", "sigmaSqr_D_ISO");
  }
  bool anyGiven = false;
  if (stated("sigmaSqrModel")) {
    std::vector<float> model;
    // The vector form sets the whole model at once, four or seven coefficients, and marks exactly
    // those as given.
    if (getParam_Unique(defs, "sigmaSqrModel", model) != 0) fail({"sigmaSqrModel syntax not correct"});
    if (model.size() != 4 && model.size() != 7)
      fail({"Sigma Squared Model: you have to specify [D_ISO,aX,bX,cX] or [D_ISO,aX,bX,cX,aY,bY,cY]"});
    for (std::size_t i = 0; i < model.size(); ++i)
      if (!std::isfinite(model[i]))
        fail({std::string("sigmaSqrModel: ") + kSigsqKeys[i] + " = " + num(model[i]) +
              " is not a coefficient: it must be a finite number"});
    sigmaSqrModel = model;
    sigmaSqrGiven.assign(7, false);
    for (std::size_t i = 0; i < model.size(); ++i) sigmaSqrGiven[i] = true;
    anyGiven = true;
  } else {
    // Keys this definition states join the ones the beam inherited from its master; what is in force
    // must then be four (D_ISO, aX, bX, cX) or all seven.
    std::vector<float> model(7, 0.0f);
    // Separate keys join what the master passed on: inherited coefficients stay, stated ones
    // replace them.
    for (std::size_t i = 0; i < 7 && i < sigmaSqrModel.size(); ++i) model[i] = sigmaSqrModel[i];
    if (sigmaSqrGiven.size() != 7) sigmaSqrGiven.resize(7, false);
    for (int i = 0; i < 7; ++i) {
      if (!stated(kSigsqKeys[i])) continue;
      if (getParam_Unique(defs, kSigsqKeys[i], model[i], 0.0f) != 0)
        fail({"Sigma Squared Model: error in parameter definition"});
      need(kSigsqKeys[i], model[i], kFinite, "a coefficient");
      sigmaSqrGiven[i] = true;
    }
    int count = 0;
    for (int i = 0; i < 7; ++i) count += sigmaSqrGiven[i] ? 1 : 0;
    anyGiven = count > 0;
    // Only beams must hold four or seven; a master may hold any subset, completed by its beams.
    if (!lMaster && count > 0) {
      if (count == 4) {
        if (!(sigmaSqrGiven[0] && sigmaSqrGiven[1] && sigmaSqrGiven[2] && sigmaSqrGiven[3]))
          fail({"Sigma Squared Model: in 4-params input mode you have to specify all params [D_ISO,aX,bX,cX]"});
        // Four coefficients shrink the model, so initSigsqModel copies X to Y.
        model.resize(4);
      } else if (count != 7) {
        fail({"Sigma Squared Model: you have to specify [D_ISO,aX,bX,cX] or [D_ISO,aX,bX,cX,aY,bY,cY]"});
      }
    }
    sigmaSqrModel = model;
  }
  // Any sigma-squared coefficient in force, inherited or stated, switches the shape to the
  // sigma-squared form.
  if (anyGiven) Xsec = XsecSigmaSquared;
  // Working coefficients are set only for beams; a master keeps just the model as read.
  if (!lMaster && Xsec == XsecSigmaSquared) initSigsqModel(sigmaSqrModel);

  if (lMaster) {
    std::string cols;
    // Read here only so the key is consumed and not reported as unknown; initMaster reads it
    // again.
    check(getParam_Unique(defs, "columns", cols, std::string()));
  }

  // Each key that no read above took is still in defs and ends the definition.
  if (!defs.empty()) {
    std::cerr << redcolor << headerRow(*this) << "\n" << normalcolor;
    std::cerr << redcolor << "Unknown parameters were found, which have not been parsed:" << normalcolor << "\n";
    std::vector<std::string> left;
    for (const std::string& d : defs) {
      std::cout << d << "\n";
      left.push_back(defName(d));
    }
    detectUnknownSymbols(left, join(getKnownSymbols(), " "), "");
    // Popped before definitionError, because that call does not return.
    popKnownSymbolsStack();
    definitionError(*this, line, {});
  }
  popKnownSymbolsStack();
}

// ---- column mode ----

void PencilBeam::columnModeInit(const std::string& line) {
  // The first two columns are always the beam ID and the field ID, followed by the master's column
  // names.
  std::vector<std::string> names = {"ID", "FID"};
  for (const std::string& w : strtokens(columns, " \t")) names.push_back(w);
  const std::vector<std::string> values = strtokens(line, " \t");
  if (values.size() != names.size()) {
    const bool few = values.size() < names.size();
    char buf[128];
    std::cerr << redcolor
              << (few ? "Error in pencil beam definition: not enough vars in input line"
                      : "Error in pencil beam definition: too many vars in input line")
              << "\n";
    std::snprintf(buf, sizeof buf, "%-20s|%-20s|%-20s \n", "COLUMN", "VARNAME", "INPUT");
    std::cerr << buf << "--------------------+--------------------+--------------------+\n";
    const std::size_t rows = few ? names.size() : values.size();
    for (std::size_t i = 0; i < rows; ++i) {
      std::snprintf(buf, sizeof buf, "%-20i|%-20s|%-20s \n", int(i + 1),
                    i < names.size() ? names[i].c_str() : "????????",
                    i < values.size() ? values[i].c_str() : "????????");
      std::cerr << buf;
    }
    std::cerr << (few ? "Error in definition of pencil beam " : "Error in pencil beam definition ") << "\n"
              << "pb:" << line << "\n" << normalcolor << std::flush;
    haltWithError();
  }
  // Columns "P.x T" with the line "5 2 1.5 120" give "5 2;P.x=1.5;T=120;". Columns named dum or
  // dummy are skipped.
  std::string def = values[0] + " " + values[1] + ";";
  for (std::size_t k = 2; k < names.size(); ++k) {
    if (names[k] == "dum" || names[k] == "dummy") continue;
    def += names[k] + "=" + values[k] + ";";
  }
  const float current[7] = {sigmaSqr_D_ISO, sigmaSqr_aX, sigmaSqr_bX, sigmaSqr_cX,
                            sigmaSqr_aY,    sigmaSqr_bY, sigmaSqr_cY};
  // Each sigma-squared coefficient flagged as given is written into the line with %g, so the
  // recursive init reads it as stated there.
  for (int i = 0; i < 7 && i < int(sigmaSqrGiven.size()); ++i) {
    if (!sigmaSqrGiven[i]) continue;
    // The master's values as read (the working coefficients of a master are never set).
    const float value = i < int(sigmaSqrModel.size()) ? sigmaSqrModel[i] : current[i];
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    def += std::string(kSigsqKeys[i]) + "=" + buf + ";";
  }
  // The restated keys are this beam's own now.
  sigmaSqrGiven.assign(7, false);
  // The rebuilt line contains ';', so this call parses definitions instead of coming back here.
  init(def);
}

// ---- sigma-squared model ----

namespace {

[[noreturn]] void sigsqError(const PencilBeam& b, const std::vector<std::string>& lines) {
  std::cerr << redcolor << headerRow(b) << "\n" << "Sigma square model:" << "\n";
  for (const std::string& l : lines) std::cerr << l << "\n";
  std::cerr << normalcolor << std::flush;
  haltWithError();
}

// Form of one axis from its coefficients (a, b, c), which may be rewritten for the simpler forms.
void axisForm(float& a, float& b, float& c, int32_t& kind, float& eps, float& alpha, float& beta, float& gamma) {
  // m = a - b^2 / (4c) is the smallest sigma^2 along the axis. A waist above 0.01 cm gives the
  // emittance form: a = 1, b = 0, c = 0.0625 give eps = 0.25, alpha 0, beta 4, gamma 0.25.
  const float m = b * b * (-0.25f) / c + a;
  // With c = 0 (and so b = 0) the quotient is not a number, the comparison is false, and the axis
  // goes on to the simpler forms.
  if (std::sqrt(double(m)) > 0.01) {
    kind = SigsqEmittance;
    eps = std::sqrt(static_cast<float>(double(a) * double(c) - double(b) * double(b) / 4));
    alpha = -0.5f * b / eps;
    beta = a / eps;
    gamma = c / eps;
    return;
  }
  // A waist near zero: sigma^2 is rebuilt as the perfect square (s0 + r s)^2. With sqrt(c) below
  // 1e-5 it becomes a constant sigma^2 = a.
  const float s0 = std::sqrt(a);
  float r = std::sqrt(c);
  if (std::fabs(r) < 1e-5f) {
    kind = SigsqConstant;
    a = s0 * s0;
    b = 0;
    c = 0;
  } else {
    kind = SigsqVirtualSource;
    // r takes the sign of b, so the rebuilt b keeps its sign.
    if (b < 0) r = -r;
    a = s0 * s0;
    b = 2 * r * s0;
    c = r * r;
  }
}

}  // namespace

void PencilBeam::initSigsqModel(const std::vector<float>& p) {
  // With four coefficients the Y axis repeats X, both here and in the form set below.
  const bool seven = p.size() >= 7;
  sigmaSqr_D_ISO = p.size() > 0 ? p[0] : 0;
  sigmaSqr_aX = p.size() > 1 ? p[1] : 0;
  sigmaSqr_bX = p.size() > 2 ? p[2] : 0;
  sigmaSqr_cX = p.size() > 3 ? p[3] : 0;
  sigmaSqr_aY = seven ? p[4] : sigmaSqr_aX;
  sigmaSqr_bY = seven ? p[5] : sigmaSqr_bX;
  sigmaSqr_cY = seven ? p[6] : sigmaSqr_cX;
  // Minimum of sigma^2 per axis; a negative minimum means the polynomial dips below zero
  // somewhere.
  const float mX = sigmaSqr_bX * sigmaSqr_bX * (-0.25f) / sigmaSqr_cX + sigmaSqr_aX;
  const float mY = sigmaSqr_bY * sigmaSqr_bY * (-0.25f) / sigmaSqr_cY + sigmaSqr_aY;
  if (mX < 0)
    sigsqError(*this, {"error in a,b,c parameter space for X: sigma square becomes negative!",
                       "minimum sigma = sqrt(a-b*b/(4*c)) = sqrt(" + num(mX) + ") !!!"});
  if (mY < 0)
    sigsqError(*this, {"error in a,b,c parameter space for Y: sigma square becomes negative!",
                       "minimum sigma = sqrt(a-b*b/(4*c)) = sqrt(" + num(mY) + ") !!!"});
  // The sign rules follow: a and c at least 0, and b = 0 whenever a or c is 0.
  if (sigmaSqr_aX < 0) sigsqError(*this, {"sigsqX_a must be >=0, instead sigsqX_a=" + num(sigmaSqr_aX)});
  if (sigmaSqr_aX == 0 && sigmaSqr_bX != 0)
    sigsqError(*this, {"if sigsqX_a==0 then sigsqX_b==0, instead " + num(sigmaSqr_bX)});
  if (sigmaSqr_cX < 0) sigsqError(*this, {"sigsqX_c must be >=0, instead sigsqX_c=" + num(sigmaSqr_cX)});
  if (sigmaSqr_cX == 0 && sigmaSqr_bX != 0)
    sigsqError(*this, {"error in a,b,c parameter space for X: if c==0, then b must be 0"});
  if (sigmaSqr_aY < 0) sigsqError(*this, {"sigsqY_a must be >=0, instead sigsqY_a=" + num(sigmaSqr_aY)});
  if (sigmaSqr_aY == 0 && sigmaSqr_bY != 0)
    sigsqError(*this, {"if sigsqY_a==0 then sigsqY_b==0, instead " + num(sigmaSqr_bY)});
  if (sigmaSqr_cY < 0) sigsqError(*this, {"sigsqY_c must be >=0, instead sigsqY_c=" + num(sigmaSqr_cY)});
  if (sigmaSqr_cY == 0 && sigmaSqr_bY != 0)
    sigsqError(*this, {"error in a,b,c parameter space for Y: if c==0, then b must be 0"});

  // axisForm may rewrite a, b and c in place and fills in the kind together with the emittance and
  // Twiss members.
  axisForm(sigmaSqr_aX, sigmaSqr_bX, sigmaSqr_cX, sigsqKindX, emittanceX, twissAlphaX, twissBetaX, twissGammaX);
  if (seven) {
    axisForm(sigmaSqr_aY, sigmaSqr_bY, sigmaSqr_cY, sigsqKindY, emittanceY, twissAlphaY, twissBetaY,
             twissGammaY);
  } else {
    sigsqKindY = sigsqKindX;
    sigmaSqr_aY = sigmaSqr_aX;
    sigmaSqr_bY = sigmaSqr_bX;
    sigmaSqr_cY = sigmaSqr_cX;
    emittanceY = emittanceX;
    twissAlphaY = twissAlphaX;
    twissBetaY = twissBetaX;
    twissGammaY = twissGammaX;
  }
}

// Offsets are bytes from the start of this record. A name not listed leaves position and kind as
// they were; the name is printed first in any case.
void PencilBeam::getParPositionAndKind(const std::string& name, int& position, std::string& kind) const {
  std::cout << "parname: " << name << "\n";
  const char* base = reinterpret_cast<const char*>(this);
  auto at = [&](const void* p) { return int(reinterpret_cast<const char*>(p) - base); };
  if (name == "P.x") position = at(&P.x), kind = "f32";
  else if (name == "P.y") position = at(&P.y), kind = "f32";
  else if (name == "P.z") position = at(&P.z), kind = "f32";
  else if (name == "v.x") position = at(&v.x), kind = "f32";
  else if (name == "v.y") position = at(&v.y), kind = "f32";
  else if (name == "v.z") position = at(&v.z), kind = "f32";
  else if (name == "T") position = at(&T), kind = "f64";
}

}  // namespace brix
