// The delivery manager's lines, phases and reports. The sequence run lives in delivery_sequence.cpp, the
// directive handlers in delivery_directives.cpp, the hierarchy lines in delivery_hierarchy.cpp and the
// batch cut in delivery_batches.cpp.
#include "beam/delivery_manager.h"

#include <cstdio>
#include <iostream>

#include "beam/delivery_messages.h"
#include "input/string_tools.h"

namespace brix {

namespace {

// The four hierarchy keywords: their lines are kept apart from the delivery directives.
bool isHierarchyLine(const std::string& line) {
  // rfind(k, 0) only tests whether the line begins with the keyword, so a hierarchy keyword
  // preceded by a space or placed later in the line is filed as a delivery directive.
  for (const char* k : {"group:", "set_parent:", "allowOverlapping:", "copy:"})
    if (line.rfind(k, 0) == 0) return true;
  return false;
}

}  // namespace

bool isSafeSubfolder(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) return false;
  // Only whole components equal to ".." are refused, so a name such as "a..b/c" passes.
  for (const std::string& part : strtokens(name, "/"))
    if (part == "..") return false;
  return true;
}

// currLine and lNewPhase are not cleared here; parseSequence sets currLine back to 0 before it
// runs the lines.
void DeliveryManager::reset() {
  directives.clear();
  hierarchyCommands.clear();
  groups.clear();
  attachments.clear();
  phases.clear();
  currPhase = istep = 0;
}

void DeliveryManager::add(const std::string& line) {
  if (isHierarchyLine(line))
    hierarchyCommands.push_back(line);
  else
    directives.push_back(line);
}

void DeliveryManager::init() {
  // Only directive lines count, so an input holding nothing but hierarchy lines still gets the
  // default activate-all and deliver-all sequence.
  if (directives.empty()) {
    directives.push_back("activate: all ");
    directives.push_back("deliver:  all ");
  }
  currPhase = istep = 0;
}

void DeliveryManager::addDeliveryPhase() { phases.emplace_back(); }

void DeliveryManager::addPhaseElement(int32_t igeom, int32_t isource, uint64_t nprim) {
  // The first element opens a phase when none exists, so phases.back() below always has a phase.
  if (phases.empty()) addDeliveryPhase();
  DeliveryPhaseElement e;
  e.igeom = igeom;
  e.isource = isource;
  e.nprim = nprim;
  // The batch cut fills nqueued, ibatch and ibuff later; until then the element counts as holding
  // no primaries.
  e.nqueued = 0;
  e.ibatch = -1;
  e.ibuff = -1;
  e.iprimstart = -1;
  e.isLastOfPhase = false;
  phases.back().elements.push_back(e);
}

void DeliveryManager::updateIprimstart() {
  uint64_t sum = 0;
  for (DeliveryPhase& p : phases)
    for (DeliveryPhaseElement& e : p.elements) {
      // The offsets follow phase order, then element order. For example, nqueued values 5, 3 and 4
      // give iprimstart 0, 5 and 8. Before the cut every element gets 0.
      e.iprimstart = static_cast<int64_t>(sum);
      sum += e.nqueued;
    }
}

void DeliveryManager::phasesReport() {
  // This runs even when lReport is off, so calling phasesReport is what sets iprimstart.
  updateIprimstart();
  if (!lReport) return;
  std::cout << magentacolor << "Delivery phases report:" << normalcolor << "\n";
  for (std::size_t p = 0; p < phases.size(); ++p) {
    std::cout << greencolor << "Phase " << p << normalcolor << "\n";
    std::cout << "\tphEl\tigeom\tisource\t[nprim,nqueued]\tibatch\tiprimstart\n";
    const auto& els = phases[p].elements;
    for (std::size_t j = 0; j < els.size(); ++j) {
      const DeliveryPhaseElement& e = els[j];
      std::cout << "\t" << j << " : " << e.igeom << " " << e.isource << " [" << e.nprim << "," << e.nqueued
                << "]\t" << e.ibatch << "\t" << e.iprimstart << "\t";
      if (e.isLastOfPhase) std::cout << "<---end-of-phase---";
      std::cout << "\n";
    }
    std::cout << "--------------------\n";
  }
}

void DeliveryManager::info() {
  std::cout << "Delivery sequence:\n";
  char buf[32];
  for (std::size_t i = 0; i < directives.size(); ++i) {
    // The numbers are 1-based and padded to two places: " 1: ", ..., "10: ".
    std::snprintf(buf, sizeof buf, "%2d: ", static_cast<int>(i + 1));
    std::cout << buf << directives[i] << "\n";
  }
}

// currLine stays where it is, so this does not run the directives again.
void DeliveryManager::rewindSequence() { currPhase = istep = 0; }

bool DeliveryManager::phaseHasMorePrimaries() {
  // A phase index outside the list gives false, and so does a phase with no elements.
  if (currPhase < 0 || currPhase >= static_cast<int32_t>(phases.size())) return false;
  const auto& els = phases[static_cast<std::size_t>(currPhase)].elements;
  return !els.empty() && els.back().nqueued < els.back().nprim;
}

void DeliveryManager::import(ParsedBlock*, bool) {}

}  // namespace brix
