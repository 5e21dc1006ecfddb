// The run of the delivery sequence: steps, geometry set-ups and phase elements, and the pencil-beam
// selection of the deliver: directive.
#include <iostream>
#include <string>

#include "beam/delivery_manager.h"
#include "beam/delivery_messages.h"
#include "beam/pencil_beams.h"
#include "core/fatal_error.h"
#include "core/output_switches.h"
#include "core/progress_bar.h"
#include "geometry/region_manager.h"
#include "input/string_tools.h"

namespace brix {

using delivery::fail;

namespace {

// Directive lines beyond which a quiet run shows a progress bar while the sequence runs.
constexpr int kProgressBarLines = 80;

// A quiet run shows the bar from 81 directive lines upward. At verbosity above 0 the per-step echo
// is printed instead.
bool progressShown(int n) { return n > kProgressBarLines && delivery::verbosity() <= 0; }

// Index of the field whose ID equals name ignoring case; -1 when there is none.
int fieldIndex(const std::string& name) {
  const auto& fields = regManager.fields;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (icompare(fields[i].ID, name)) return static_cast<int>(i);
  return -1;
}

// A field takes part in the delivery when its region exists and is active.
bool fieldIsActive(const std::string& name) {
  const Region* r = getRegion(name);
  return r != nullptr && r->isActive != 0;
}

// The leading decimal digits of a token as a number; 0 when it has none.
int leadingNumber(const std::string& token) {
  long v = 0;
  for (char c : token) {
    // Parsing stops at the first non-digit, so "12a" gives 12 and "a1" gives 0. The check stops
    // adding digits once the value exceeds 100000000, so the result stays within int range.
    if (!isDigit(c) || v > 100000000) break;
    v = v * 10 + (c - '0');
  }
  return static_cast<int>(v);
}

}  // namespace

void DeliveryManager::parseSequence() {
  // The first phase is opened before any step, so the elements of the first delivering step have a
  // phase to join.
  currPhase = istep = 0;
  addDeliveryPhase();
  currLine = 0;
  const int n = static_cast<int>(directives.size());
  progressBar.resize(n);
  if (progressShown(n)) {
    std::cout << greencolor << "number of directives = " << n << normalcolor << "\n";
    progressBar.start(std::cout);
  }
  // k only numbers the steps for the echo. Each deliverNextStep call moves currLine forward until
  // every line has been used.
  for (int k = 1; currLine < n; ++k) {
    if (delivery::verbosity() > 0) std::cout << greencolor << "parsing delivery step no. " << k << normalcolor << "\n";
    deliverNextStep();
    bool delivers = false;
    // A step that selected no pencil beam adds neither a geometry set-up nor any elements.
    for (const PencilBeam& pb : penbeams_all) delivers = delivers || pb.lDeliver;
    if (delivers) {
      regManager.checkAdaptiveRegions();
      if (lWriteGeometryEachStep)
        if (const std::string failed = regManager.writeScene("geom"); !failed.empty())
          fatalError("cannot write the geometry file " + failed);
      regManager.addGeometrySetup();
      // glayouts holds one layout per region for each set-up, so the quotient minus one is the
      // index of the set-up just added. For example, 3 regions and 6 layouts give igeom 1.
      const int32_t igeom = static_cast<int32_t>(regManager.glayouts.size() / regManager.regions.size()) - 1;
      for (std::size_t i = 0; i < penbeams_all.size(); ++i)
        if (penbeams_all[i].lDeliver)
          addPhaseElement(igeom, static_cast<int32_t>(i), static_cast<uint64_t>(penbeams_all[i].nprim));
    }
    if (lNewPhase) {
      if (delivery::verbosity() > 0) std::cout << "booked a scoring slot in folder " << phases.back().subfolder << "\n";
      // A save_scorers: on the last line opens no further phase, so the run never ends with an
      // empty phase.
      if (currLine < n) addDeliveryPhase();
    }
  }
  if (progressShown(n)) progressBar.stop(std::cout);
}

void DeliveryManager::deliverNextStep() {
  // Selections are cleared at the start of each step, so a deliver: only acts within its own step.
  for (PencilBeam& pb : penbeams_all) pb.lDeliver = false;
  lNewPhase = false;
  bool delivered = false;
  const int n = static_cast<int>(directives.size());
  while (currLine < n) {
    if (progressShown(n)) progressBar.update(currLine, std::cout);
    const std::string& line = directives[static_cast<std::size_t>(currLine)];
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) fail("Error in delivery sequence: syntax not correct at line\n" + line);
    const std::string args = line.substr(colon + 1);
    if (beginsWith(line, "save_scorers:")) {
      // A save_scorers: is only accepted after a deliver: in the same step, so it can never close
      // a phase that received nothing in that step.
      if (!delivered)
        fail("Error in delivery sequence: \n\tsave_scorers: directive must come after a deliver: directive\n" +
             line);
      parse_save_scorers(args);
      lNewPhase = true;
      ++currLine;
      ++istep;
      return;
    }
    const bool setup = beginsWith(line, "activate:") || beginsWith(line, "deactivate:") ||
                       beginsWith(line, "transform:") || beginsWith(line, "restore:") ||
                       beginsWith(line, "save_regions:");
    if (setup) {
      // The set-up line is left unread, so the next call begins its step with it.
      if (delivered) {  // the step ends before this line
        ++istep;
        return;
      }
      if (beginsWith(line, "activate:")) parse_activate(args);
      if (beginsWith(line, "deactivate:")) parse_deactivate(args);
      if (beginsWith(line, "transform:")) parse_transform(args);
      if (beginsWith(line, "restore:")) parse_restore(args);
      if (beginsWith(line, "save_regions:")) parse_save_regions(args);
    } else if (beginsWith(line, "deliver:")) {
      parse_deliver(args);
      delivered = true;
    } else if (beginsWith(line, "run_script:")) {
      parse_run_script(args);
    } else if (beginsWith(line, "postdelivery_script:") || beginsWith(line, "postrun_script:")) {
      parse_postdelivery_script(args);
    }
    ++currLine;
  }
}

void DeliveryManager::parse_deliver(const std::string& args) {
  if (delivery::verbosity() > 2) delivery::echo("deliver", args);
  // Items are separated by commas; "all" selects every pencil beam, on top of any earlier item.
  for (std::string item : strtokens(args, ",")) {
    trim(item);
    if (item == "all") {
      for (PencilBeam& pb : penbeams_all) pb.lDeliver = true;
      continue;
    }
    const int ifield = fieldIndex(item);
    if (ifield >= 0) {
      if (!fieldIsActive(item)) fail("Error in delivery sequence: requested field is not active\n" + item);
      for (PencilBeam& pb : penbeams_all)
        if (pb.ifield == ifield) pb.lDeliver = true;
      continue;
    }
    if (!beginsWith(item, "pb")) fail("Error in delivery sequence: syntax error at line: " + item + "\n");
    // The separators include the colon, so "pb 3 : 7 2" gives pb, 3, 7, 2, a range of beams 3 to 7
    // in Field_2. "pb 5 1" gives three tokens: beam 5 in Field_1.
    const std::vector<std::string> tok = strtokens(item, " \t:");
    const bool range = item.find(':') != std::string::npos;
    if (range && tok.size() != 4)
      fail(std::string("Error in delivery sequence: syntax error in pb range directive \nIt must be: ") + greencolor +
           "pb ipbmin : ipbmax  ifield" + redcolor + "\nInstead I found: " + item + "\n");
    if (!range && tok.size() != 3)
      fail(std::string("Error in delivery sequence: syntax error in single pb directive \nIt must be: ") + greencolor +
           "pb ipb ifield" + redcolor + "\nInstead I found: " + item + "\n");
    const int pbmin = leadingNumber(tok[1]);
    const int pbmax = range ? leadingNumber(tok[2]) : pbmin;
    const std::string field = "Field_" + std::to_string(leadingNumber(tok.back()));
    int fi = -1;
    // Unlike a field named by ID above, this match is case-sensitive; with repeated IDs the last
    // field wins.
    for (std::size_t i = 0; i < regManager.fields.size(); ++i)
      if (regManager.fields[i].ID == field) fi = static_cast<int>(i);
    if (fi < 0) fail("Error in delivery sequence: requested " + field + " is not defined\n" + item);
    if (!fieldIsActive(field)) fail("Error in delivery sequence: requested field " + field + " is not active\n" + item);
    bool found = false;
    for (PencilBeam& pb : penbeams_all)
      if (pb.ifield == fi && pb.PBID >= pbmin && pb.PBID <= pbmax) {
        pb.lDeliver = true;
        found = true;
      }
    // A request that matches no beam stops the run, even when the field exists and is active.
    if (!found) fail("Error in delivery sequence: no PBs were found statisfying the request \n" + item);
  }
}

}  // namespace brix
