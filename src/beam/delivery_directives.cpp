// The set-up directives of the delivery sequence: activation, save slots, transforms of regions (a master
// carries its children along), the phase closure and the scripts. The pencil-beam selection (deliver:)
// lives with the sequence run in delivery_sequence.cpp.
#include <cmath>
#include <iostream>
#include <sstream>

#include "beam/delivery_manager.h"
#include "beam/delivery_messages.h"
#include "core/script_manager.h"
#include "geometry/affine_transformation.h"
#include "geometry/region_manager.h"
#include "input/input_location.h"
#include "input/named_files.h"
#include "input/string_tools.h"

namespace brix {

using delivery::fail;

namespace {

// A slot number of a directive: a whole integer from 0 to kMaxDirectiveSlot.
bool parseSlot(const std::string& token, int& slot) {
  long v = 0;
  if (!isInteger(token, &v) || v < 0 || v > kMaxDirectiveSlot) return false;
  slot = static_cast<int>(v);
  return true;
}

// Reads n numbers from tokens[first...] as floats; false when one is not a real number of its whole token.
bool parseFloats(const std::vector<std::string>& tokens, std::size_t first, std::size_t n, float* out) {
  for (std::size_t i = 0; i < n; ++i) {
    double v = 0;
    if (!isNumeric(tokens[first + i], &v) || !std::isfinite(v)) return false;
    out[i] = static_cast<float>(v);
  }
  return true;
}

[[noreturn]] void wrongParameterCount(const std::string& syntax, const std::string& args) {
  std::ostringstream msg;
  msg << "wrong number of parameters: \ncorrect syntax is:\n";
  if (!syntax.empty()) msg << greencolor << syntax << redcolor << "\n";
  msg << "Instead I found:\n" << args;
  fail(msg.str());
}

// The map L2G * M * G2L of the region's own frame: M expressed along the region's axes about its origin.
AffineTransformation inFrameOf(const Region& frame, const AffineTransformation& M) {
  AffineTransformation T = frame.getGlobalToLocal();
  T.premult(M);
  T.premult(frame.getLocalToGlobal());
  return T;
}

// Applies T to the region's frame and recomputes its matrices.
void transformRegion(Region& r, const AffineTransformation& T) {
  r.applyTransform(T);
  r.updateTransformations();
}

}  // namespace

void DeliveryManager::parse_activate(const std::string& args) {
  if (delivery::verbosity() > 3) delivery::echo("activate", args);
  std::vector<std::string> tokens = strtokens(args, ", \t");
  expandGroups(tokens);
  for (std::string t : tokens) {
    trim(t);
    if (regManager.activate(t) != 0) fail("Error in delivery sequence: could not find or activate region: " + t);
  }
}

void DeliveryManager::parse_deactivate(const std::string& args) {
  if (delivery::verbosity() > 3) delivery::echo("deactivate", args);
  std::vector<std::string> tokens = strtokens(args, ", \t");
  expandGroups(tokens);
  for (std::string t : tokens) {
    trim(t);
    if (regManager.deactivate(t) != 0)
      fail("Error in delivery sequence: could not find or deactivate region: " + t);
  }
}

void DeliveryManager::parse_restore(const std::string& args) {
  if (delivery::verbosity() > 4) delivery::echo("restore", args);
  std::vector<std::string> tokens = strtokens(args, ", \t");
  expandGroups(tokens);
  int slot = 0;
  if (tokens.empty() || !parseSlot(tokens[0], slot))
    fail("Error in delivery sequence: first parameter must be a slot number from 0 to " +
         std::to_string(kMaxDirectiveSlot) + "\n");
  std::vector<std::string> names(tokens.begin() + 1, tokens.end());
  if (names.empty()) names.push_back("all");
  for (std::string name : names) {
    trim(name);
    if (regManager.restoreRegion(slot, name) != 0)
      fail("Error in delivery sequence: could not find or restore region: " + name);
  }
}

void DeliveryManager::parse_save_regions(const std::string& args) {
  if (delivery::verbosity() > 4) delivery::echo("save_regions", args);
  const std::vector<std::string> tokens = strtokens(args, ", \t");
  long v = 0;
  if (tokens.size() != 1 || !isInteger(tokens[0], &v))
    fail(std::string("Error in save_regions: directive.\ncorrect syntax is: ") + greencolor +
         " save_regions: slotnum");
  if (v < 0 || v > kMaxDirectiveSlot)
    fail("Error in save_regions: directive.\nSlot number is not in the range [0," +
         std::to_string(kMaxDirectiveSlot) + "]");
  regManager.saveRegions(static_cast<int>(v));
}

void DeliveryManager::parse_save_scorers(const std::string& args) {
  if (delivery::verbosity() > 4) delivery::echo("save_scorers", args);
  const std::vector<std::string> tokens = strtokens(args, ", \t");
  if (tokens.empty())
    fail(std::string("Error in save_scorers: directive.\ncorrect syntax is: ") + greencolor +
         " save_scorers: subfolder WHAT" + redcolor +
         "\nwhere WHAT can be a region list or a global scorer, e.g. pxs");
  // The phase's scorers are written to score/<sub-folder> of the output directory: the name must stay
  // inside it.
  if (!isSafeSubfolder(tokens[0]))
    fail("Error in save_scorers: directive.\nthe sub-folder \"" + tokens[0] +
         "\" would leave the output directory: give a relative folder name without \"..\"\nsave_scorers: " +
         args);
  if (phases.empty()) addDeliveryPhase();
  DeliveryPhase& phase = phases.back();
  phase.subfolder = tokens[0];
  for (const std::string& t : tokens)
    if (t == "pxs") phase.lSavePXS = true;
  if (tokens.back() == "reset") phase.lResetPXS = true;
}

// A script a directive names must be a readable file: a folder handed to its interpreter may run nothing and
// still succeed. The refusal follows the directive's own first line (failText) and names the directive, its
// line and where the script was looked for.
void DeliveryManager::requireScriptFile(const std::string& script, const std::string& failText) const {
  std::string request = "script " + script;
  if (currLine >= 0 && currLine < static_cast<int32_t>(directives.size())) {
    const std::string& line = directives[static_cast<std::size_t>(currLine)];
    const int at = directiveLine(line);
    request = trim(line) + (at > 0 ? " (" + inputLineName(at) + ")" : std::string()) + ", " + request;
  }
  const std::string refusal = namedFileRefusal(request, scriptManager.locateScript(script));
  if (!refusal.empty()) fail(failText + "\n" + refusal + "\nNothing has been tracked.");
}

void DeliveryManager::parse_run_script(const std::string& args) {
  if (lReport) delivery::echo("run_script", args);
  if (checkBalancedQuotes(args) != 0) fail("Unbalanced quotes : " + args);
  for (std::string t : strtokens(args, ", \t")) {
    trim(t);
    requireScriptFile(t, "Error in running script : " + t);
    // The script manager starts the interpreter with the script and the step index as separate
    // arguments; no command interpreter sees them.
    if (scriptManager.run(t, std::to_string(istep)) != 0) fail("Error in running script : " + t);
  }
}

void DeliveryManager::parse_postdelivery_script(const std::string& args) {
  if (lReport) delivery::echo("postdelivery_script", args);
  if (checkBalancedQuotes(args) != 0) fail("Unbalanced quotes : " + args);
  for (std::string t : strtokens(args, ", \t")) {
    trim(t);
    requireScriptFile(t, "Cannot find script: " + t);
    const int status = scriptManager.addScript(t, kScriptPostRun, "");
    if (status == kScriptNotFound) fail("Cannot find script: " + t);
    if (status == kScriptNoInterpreter) fail("Cannot determine interpreter for script: " + t);
  }
}

void DeliveryManager::parse_transform(const std::string& args) {
  if (delivery::verbosity() > 4) delivery::echo("transform", args);
  const std::vector<std::string> tokens = strtokens(args, " \t");
  if (tokens.size() < 2) fail("syntax error \n" + (args.empty() ? std::string("empty line!") : args));

  // Targets: leading group or region names.
  std::vector<int> targets;
  std::size_t k = 0;
  for (; k < tokens.size(); ++k) {
    if (isGroup(tokens[k])) {
      for (const std::string& id : getGroupMembers(tokens[k])) targets.push_back(getRegionIdx(id));
    } else if (getRegion(tokens[k]) != nullptr) {
      targets.push_back(getRegionIdx(tokens[k]));
    } else {
      break;
    }
  }
  if (k == 0) fail("target region not found: " + tokens[0]);
  if (k == tokens.size()) fail("action not present: I've found just a list of regions");

  auto& regs = regManager.regions;
  // A master moves with its children: it must be the only target.
  std::vector<int> children;
  for (int t : targets) {
    const std::string& id = regs[static_cast<std::size_t>(t)].ID;
    if (!hasAttachedRegions(id)) continue;
    if (targets.size() > 1)
      fail("Target region " + id +
           " is a master region, i.e. it has other regions attached to it.\nYou can transform one master "
           "region at a time.\nNo other regions to be trasformed can appear in the same transform: directive.");
    for (const std::string& c : getAttachedRegions(id)) children.push_back(getRegionIdx(c));
  }

  const std::string& action = tokens[k];
  const std::size_t ntok = tokens.size() - k;  // the action and what follows it
  const std::size_t first = k + 1;             // first parameter

  // The frame word of move_to, shift_by and rotate, resolved per target: null = the global frame.
  auto frameRegion = [&](std::size_t exactCount, int target) -> const Region* {
    if (ntok != exactCount) return nullptr;
    const std::string word = trim(tokens.back());
    if (word == "self" || word == "local") return &regs[static_cast<std::size_t>(target)];
    if (word == "room" || word == "global") return nullptr;
    const Region* r = getRegion(word);
    if (r == nullptr) fail("region determining the frame of reference not found: " + word + "\n" + args);
    return r;
  };
  // Applies the map to the target and, for a master, to its children.
  auto apply = [&](int target, const AffineTransformation& T) {
    transformRegion(regs[static_cast<std::size_t>(target)], T);
    for (int c : children) transformRegion(regs[static_cast<std::size_t>(c)], T);
  };

  if (action == "move_to" || action == "shift_by") {
    const bool move = action == "move_to";
    if (ntok < 4) wrongParameterCount(move ? "regID move_to O.x O.y O.z" : "regID shift_by dx dy dz", args);
    float p[3];
    if (!parseFloats(tokens, first, 3, p))
      fail("error in parsing numerical parameters. \nnew origin coordinates are not correct:\n" + args);
    for (int t : targets) {
      const Region* frame = frameRegion(5, t);
      AffineTransformation T;
      if (move) {
        vec3dRT P(p[0], p[1], p[2]);
        if (frame != nullptr) frame->getLocalToGlobal().applyToPoint(P);
        const vec3dRT& O = regs[static_cast<std::size_t>(t)].bbox.frame.O;
        T.translate(P.x - O.x, P.y - O.y, P.z - O.z);
      } else {
        T.translate(p[0], p[1], p[2]);
        if (frame != nullptr) T = inFrameOf(*frame, T);
      }
      apply(t, T);
    }
  } else if (action == "rescale") {
    if (ntok < 4)
      wrongParameterCount("regID rescale fx fy fz\nwhere fx, fy and fz are the scaling factor along the three "
                          "directions",
                          args);
    float f[3];
    if (!parseFloats(tokens, first, 3, f))
      fail("error in parsing numerical parameters. \nnew origin coordinates are not correct:\n" + args);
    // A factor of zero or below would fold the box onto itself or turn it inside out.
    if (!(f[0] > 0 && f[1] > 0 && f[2] > 0))
      fail("error in rescale: the scaling factors must be positive numbers\n" + args);
    for (int t : targets) {
      Region& r = regs[static_cast<std::size_t>(t)];
      r.bbox.L = vec3dRT(r.bbox.L.x * f[0], r.bbox.L.y * f[1], r.bbox.L.z * f[2]);
      r.hs = vec3dRT(r.hs.x * f[0], r.hs.y * f[1], r.hs.z * f[2]);
      r.updateTransformations();
    }
  } else if (action == "look_at") {
    fail("action look_at not implemented yet");
  } else if (action == "set_FoR") {
    if (ntok != 13)
      wrongParameterCount("regID set_FoR O.x O.y O.z l.x l.y l.z u.x u.y u.z f.x f.y f.z\ni.e. you need to "
                          "supply 12 numerical values for the new origin and the three basis versors",
                          args);
    float v[12];
    if (!parseFloats(tokens, first, 12, v)) fail("error in parsing one of the 12 numerical parameters. \n" + args);
    auto norm = [](const float* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); };
    FoR frame;
    // An axis of zero length cannot be normalised; the frame checks would pass on its NaN components.
    const bool zeroAxis = !(norm(v + 3) > 0) || !(norm(v + 6) > 0) || !(norm(v + 9) > 0);
    if (zeroAxis || frame.set(v, v + 9, v + 6, v + 3) != 0)
      fail("supplied frame of reference is not correct: \n" + args);
    AffineTransformation C;
    C.changeFoR(frame.O, frame.l, frame.u, frame.f);
    const AffineTransformation toNewFrame = C.inverse();
    for (int t : targets) {
      AffineTransformation T = regs[static_cast<std::size_t>(t)].getGlobalToLocal();
      T.premult(toNewFrame);
      apply(t, T);
    }
  } else if (action == "rotate") {
    if (ntok < 3) wrongParameterCount("", args);
    const std::string& axis = tokens[first];
    int iaxis = -1;
    if (axis == "x" || axis == "l") iaxis = 0;
    if (axis == "y" || axis == "u") iaxis = 1;
    if (axis == "z" || axis == "f") iaxis = 2;
    if (iaxis < 0)
      fail(std::string("syntax error: rotation axis must be one of x,y,z or l,u,f\ncorrect syntax is:\n") +
           greencolor + "regID rotate x 45" + redcolor + "\nInstead I found:\n" + args);
    float angle = 0;
    if (!parseFloats(tokens, first + 1, 1, &angle))
      fail("error in parsing numerical parameters. \nrotation angle is not correct:" + tokens[first + 1] + "\n" +
           args);
    AffineTransformation R;
    if (iaxis == 0) R.rotateX_deg(angle);
    if (iaxis == 1) R.rotateY_deg(angle);
    if (iaxis == 2) R.rotateZ_deg(angle);
    for (int t : targets) {
      const Region* frame = frameRegion(4, t);
      apply(t, frame != nullptr ? inFrameOf(*frame, R) : R);
    }
  } else {
    fail("error: misspelled target region or action: " + action + "\n" + args);
  }
  regManager.refreshFields();
}

}  // namespace brix
