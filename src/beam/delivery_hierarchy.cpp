// Region-hierarchy lines of the delivery plan: groups of regions, masters carrying child regions,
// regions allowed to overlap, copies of regions; and the parent/child links rebuilt from the masters.
#include <algorithm>
#include <iostream>
#include <sstream>

#include "beam/delivery_manager.h"
#include "beam/delivery_messages.h"
#include "geometry/region_manager.h"
#include "input/string_tools.h"

namespace brix {

using delivery::fail;

namespace {

// The common "syntax error" report of a line with too few words.
[[noreturn]] void syntaxError(const std::string& args, const std::string& tooFew, const std::string& syntax,
                              const std::string& prefix = "") {
  std::ostringstream msg;
  msg << prefix << "syntax error: " << (args.empty() ? "empty line!" : tooFew) << "\n"
      << "correct syntax is:\n"
      << greencolor << syntax << redcolor << "\n"
      << "Instead I found:\n"
      << args;
  fail(msg.str());
}

// Index of the region named name (ignoring case), -1 when there is none.
int regionIndex(const std::string& name) {
  // getRegionIdx hands back an unsigned char with kNoRegion marking a miss; the sentinel is turned
  // into -1 so callers can simply test for a negative index.
  const unsigned char i = getRegionIdx(name);
  return i == kNoRegion ? -1 : i;
}

void clearChildren(Region& r) {
  // Every slot is reset, not only the first nchild, so a rebuild in masters2children leaves no
  // stale index from an earlier pass.
  std::fill(std::begin(r.children), std::end(r.children), kNoRegion);
  r.nchild = 0;
}

void appendChild(Region& parent, Region& child) {
  // The child records its parent's ireg; masters2children relies on this parIdx to tell which
  // regions stay unattached and go under the Room.
  parent.children[parent.nchild++] = child.ireg;
  child.parIdx = parent.ireg;
}

}  // namespace

void DeliveryManager::parseRegionHierarchyCommands() {
  for (const std::string& line : hierarchyCommands) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos)
      fail("Error in regionHierarchyCommands: syntax not correct at line\n" + line);
    const std::string args = line.substr(colon + 1);
    // Each line is dispatched on its prefix, with args taken after the first colon, so "group: G A
    // B" passes " G A B"; a line with a colon but another prefix is skipped without error.
    if (line.rfind("group:", 0) == 0)
      parse_group(args);
    else if (line.rfind("set_parent:", 0) == 0)
      parse_set_parent(args);
    else if (line.rfind("allowOverlapping:", 0) == 0)
      parse_allowOverlapping(args);
    else if (line.rfind("copy:", 0) == 0)
      parse_copy(args);
  }
}

void DeliveryManager::parse_group(const std::string& args) {
  if (delivery::verbosity() > 4) delivery::echo("group", args);
  const std::vector<std::string> tokens = strtokens(args, " \t");
  if (tokens.size() < 2)
    syntaxError(args, "not enough parameters: group name and at least one region are needed",
                "groupID regID1 regID2 ...");
  const std::string& name = tokens[0];
  std::vector<std::string> group{name};
  // Repeated members are dropped while keeping the first order, so "G A B A" stores {G, A, B}; the
  // search starts after the group's own name in slot 0.
  auto join = [&group](const std::string& id) {
    if (std::find(group.begin() + 1, group.end(), id) == group.end()) group.push_back(id);
  };
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (t == name) fail("recursive groups are not allowed: \ngroup: " + args);
    // A word is tried as a region before as a group, and a nested group is flattened into its
    // region IDs now, so redefining the inner group later does not change this one.
    if (const Region* r = getRegion(t)) {
      join(r->ID);
    } else if (isGroup(t)) {
      for (const std::string& id : getGroupMembers(t)) join(id);
    } else {
      fail("not a region or a group: " + t);
    }
  }
  // Defining an existing group name again replaces its members instead of adding a second entry.
  for (auto& g : groups)
    if (g[0] == name) {
      g = group;
      return;
    }
  groups.push_back(group);
}

void DeliveryManager::parse_set_parent(const std::string& args) {
  if (delivery::verbosity() > 4) delivery::echo("set_parent", args);
  std::vector<std::string> tokens = strtokens(args, ", \t");
  if (tokens.size() < 2)
    syntaxError(args, "not enough parameters: parent region and at least one other region are needed",
                "parentID childRegionID ...");
  const std::string parent = tokens[0];
  if (isGroup(parent))
    fail("the referenced region is a group: " + parent + "\ninstead it must be a single region ");
  // The Room is every unattached region's parent already; listing children under it would leave them
  // with the Room as parent but outside the Room's child list.
  if (icompare(parent, "Room"))
    fail("the world region Room cannot be a parent in set_parent: (every region without a parent is "
         "already the Room's child)\nset_parent: " + args);
  std::vector<std::string> children(tokens.begin() + 1, tokens.end());
  expandGroups(children);
  for (const std::string& c : children) {
    if (icompare(c, parent)) fail("recursive set_parent directives are not allowed: \nset_parent: " + args);
    if (getRegion(c) == nullptr) fail("not a region: " + c);
  }
  // A region may sit in only one parent's list across all set_parent lines; names are compared
  // ignoring case.
  for (const std::string& c : children)
    for (const auto& list : attachments)
      for (std::size_t k = 1; k < list.size(); ++k)
        if (icompare(list[k], c))
          fail("the region " + c + " belongs already to parent region " + list[0]);
  // A child that is already an ancestor of the parent would close a loop in the region tree.
  for (const std::string& c : children) {
    std::string up = parent;
    // Walks up from the parent through the attachment lists, at most attachments.size()+1 steps.
    // Example: after "set_parent: A B", the line "set_parent: B A" starts at B, finds B listed
    // under A, moves to A, which equals the child, and fails.
    for (std::size_t guard = 0; guard <= attachments.size() && !up.empty(); ++guard) {
      if (icompare(up, c))
        fail("set_parent: would make the region " + c + " its own ancestor (through " + parent +
             ")\nset_parent: " + args);
      std::string next;
      for (const auto& list : attachments)
        for (std::size_t k = 1; k < list.size(); ++k)
          if (icompare(list[k], up)) next = list[0];
      up = next;
    }
  }
  for (auto& list : attachments)
    if (icompare(list[0], parent)) {
      // Children added to an existing master go right after its name, ahead of those listed
      // earlier.
      list.insert(list.begin() + 1, children.begin(), children.end());
      return;
    }
  std::vector<std::string> list{parent};
  list.insert(list.end(), children.begin(), children.end());
  attachments.push_back(list);
}

void DeliveryManager::parse_allowOverlapping(const std::string& args) {
  if (lReport) delivery::echo("allowOverlapping", args);
  std::vector<std::string> tokens = strtokens(args, ", \t");
  expandGroups(tokens);
  std::vector<int> idx;
  for (const std::string& t : tokens) {
    if (isGroup(t))
      fail("Region groups are not allowed in this directive.\n Please use physical or logical regions "
           "only.\nOffending input: " + t);
    const int i = regionIndex(t);
    if (i < 0) fail("Region not found.\nOffending input: " + t);
    idx.push_back(i);
  }
  auto& regs = regManager.regions;
  for (std::size_t i = 0; i < idx.size(); ++i)
    for (std::size_t j = i + 1; j < idx.size(); ++j) {
      // Two names that resolve to the same region index are skipped, so no region is marked as
      // overlapping itself; every other pair is recorded in both directions.
      if (idx[i] == idx[j]) continue;
      Region& A = regs[static_cast<std::size_t>(idx[i])];
      Region& B = regs[static_cast<std::size_t>(idx[j])];
      B.allowOverlapping.push_back(A.ireg);
      A.allowOverlapping.push_back(B.ireg);
    }
}

void DeliveryManager::parse_copy(const std::string& args) {
  if (delivery::verbosity() > 4) delivery::echo("copy", args);
  const std::string head = "\ncopy: directive\n";
  const std::vector<std::string> tokens = strtokens(args, ", \t");
  if (tokens.size() != 2)
    syntaxError(args, "not enough parameters: source and destination region names are needed",
                "newRegionID copiedRegionID ...", head);
  // The new name must be free and the source must exist; a later set_parent can only name the copy
  // as a child if this copy line comes first, since children are checked when they are parsed.
  if (getRegion(tokens[0]) != nullptr) fail(head + "new region exists already " + tokens[0]);
  if (getRegion(tokens[1]) == nullptr) fail(head + "not a region: " + tokens[1]);
  regManager.copyRegion(tokens[0], tokens[1]);
}

void DeliveryManager::masters2children() {
  auto& regs = regManager.regions;
  // All parent links are cleared first, so a region dropped from every attachment list goes back
  // under the Room when this runs again.
  for (Region& r : regs) r.parIdx = kNoRegion;
  for (const auto& list : attachments) {
    // The parent names are checked only here, so a master may be created by a copy line that comes
    // after its set_parent line.
    const int ip = regionIndex(list[0]);
    if (ip < 0)
      fail("Error in set_parent: the parent region " + list[0] +
           " is not defined (neither in the input nor by a copy: line)");
    Region& parent = regs[static_cast<std::size_t>(ip)];
    if (lReport) std::cout << "master: " << list[0] << "\n";
    clearChildren(parent);
    for (std::size_t k = 1; k < list.size(); ++k) {
      const int ic = regionIndex(list[k]);
      if (ic < 0) fail("Error in set_parent: the child region " + list[k] + " is not defined");
      appendChild(parent, regs[static_cast<std::size_t>(ic)]);
    }
    if (lReport) std::cout << "region " << parent.ID << " has " << parent.nchild << " children\n";
  }
  if (regs.empty()) return;
  // Region 0 is the Room: it collects every region that has no parent after the masters are
  // applied, excluding itself.
  Region& room = regs[0];
  clearChildren(room);
  for (Region& r : regs)
    if (r.parIdx == kNoRegion && r.ireg != 0) appendChild(room, r);
  // The Room ends with no parent even if some set_parent line listed it as a child.
  room.parIdx = kNoRegion;
}

void DeliveryManager::expandGroups(std::vector<std::string>& tokens) {
  std::vector<std::string> out;
  // One level of expansion is enough because group members are already flattened to region IDs
  // when the group is defined.
  for (const std::string& t : tokens) {
    if (isGroup(t)) {
      const std::vector<std::string> members = getGroupMembers(t);
      out.insert(out.end(), members.begin(), members.end());
    } else {
      out.push_back(t);
    }
  }
  std::vector<std::string> kept;
  // Repeats are removed ignoring case and the first spelling is kept: tokens {G, A} with G = {A,
  // B} expand to {A, B, A} and end as {A, B}.
  for (const std::string& t : out)
    if (!ifindInList(t, kept)) kept.push_back(t);
  tokens = kept;
}

bool DeliveryManager::isGroup(const std::string& name) {
  // Group names are matched case-sensitively, unlike the attachment lookups below, which use
  // icompare.
  for (const auto& g : groups)
    if (g[0] == name) return true;
  return false;
}

std::vector<std::string> DeliveryManager::getGroupMembers(const std::string& name) {
  for (const auto& g : groups)
    if (g[0] == name) return std::vector<std::string>(g.begin() + 1, g.end());
  return {};
}

void DeliveryManager::addGroup(const std::string& name, std::vector<Region*>& list) {
  // Members that no longer name a region are skipped, so the list may come out shorter than the
  // group.
  for (const std::string& id : getGroupMembers(name))
    if (Region* r = getRegion(id)) list.push_back(r);
}

bool DeliveryManager::hasAttachedRegions(const std::string& name) {
  for (const auto& list : attachments)
    if (icompare(list[0], name)) return true;
  return false;
}

std::vector<std::string> DeliveryManager::getAttachedRegions(const std::string& name) {
  for (const auto& list : attachments)
    if (icompare(list[0], name)) return std::vector<std::string>(list.begin() + 1, list.end());
  return {};
}

// True when the name appears as a child in any attachment list, whichever master it belongs to.
bool DeliveryManager::isAttached(const std::string& name) {
  for (const auto& list : attachments)
    for (std::size_t k = 1; k < list.size(); ++k)
      if (icompare(list[k], name)) return true;
  return false;
}

}  // namespace brix
