/*
 * Implements the refusal warnings, the stop report and the value texts for plugin hook results.
 * Each HookRefusal links itself into a process-wide list when constructed, so resetHookRefusals
 * can walk every one and clear its flag. The warning and the stop both name the plugin library
 * through pluginLibraryOf. The per-thread step-shaping counts are defined here, and
 * stepShapingHookName maps a kind back to the hook symbol the reports use.
 */
#include "core/hook_values.h"

#include <dlfcn.h>
#include <pthread.h>

#include <iostream>
#include <sstream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/plugin_hooks.h"
#include "core/thread_locks.h"

namespace brix {

namespace {

HookRefusal* firstRefusal = nullptr;  // constant-initialised: the constructors below may run first

}  // namespace

// Pushes itself onto the front of the list, so the last one constructed is walked first.
HookRefusal::HookRefusal(const char* name) : hook(name), next(firstRefusal) {
  firstRefusal = this;
}

void HookRefusal::print(const void* fn, const std::string& what) const {
  const std::string line = std::string(orangecolor) + "Warning: plugin hook " + hook + " (" +
                           pluginLibraryOf(fn) + "): " + what + "; later refusals of " + hook +
                           " are not reported" + normalcolor + "\n";
  writeConsoleLines(std::cerr, line);
}

thread_local StepShapingCounts tlsStepShaping;

const char* stepShapingHookName(StepShapingHook kind, const void* fn) {
  switch (kind) {
    case kShapedByStepLimiter:
      return "UserHook_stepLimiter";
    case kShapedByAttenuation:
      // An attenuation step may come from either cross-section hook: the recorded function is
      // matched against each registered UserHook_dint_Sigma, and any other function is taken as
      // UserHook_Mass_Attenuation.
      for (auto* h : pluginHooks.UserHook_dint_Sigma)
        if (reinterpret_cast<const void*>(h) == fn) return "UserHook_dint_Sigma";
      return "UserHook_Mass_Attenuation";
    case kShapedByScattering:
      return "UserHook_mcs_theta";
    default:
      return "a plugin hook";
  }
}

void resetHookRefusals() {
  for (HookRefusal* r = firstRefusal; r != nullptr; r = r->next) r->reported.store(false);
}

std::string pluginLibraryOf(const void* fn) {
  Dl_info info{};
  // A null address, a failed dladdr lookup or an empty file name all fall back to the generic
  // text.
  if (fn != nullptr && dladdr(fn, &info) != 0 && info.dli_fname != nullptr && *info.dli_fname != '\0')
    return info.dli_fname;
  return "a plugin";
}

void stopOnHookValue(const char* hook, const void* fn, const std::string& what) {
  // A second thread that stops here waits for the first, which reports and ends the process (a stop hook
  // that throws lets the next one in).
  static pthread_mutex_t stopLock = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_lock(&stopLock);
  // The guard unlocks only if endProcess leaves by throwing, which lets a waiting thread report in
  // turn.
  struct Unlock {
    ~Unlock() { pthread_mutex_unlock(&stopLock); }
  } unlock;
  writeConsoleLines(std::cerr, std::string(redcolor) + "Error: plugin hook " + hook + " (" +
                                   pluginLibraryOf(fn) + "): " + what + normalcolor + "\n");
  endProcess(kExitError, true);
}

std::string hookValueText(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::ostringstream s;
  s << v;
  return s.str();
}

std::string hookValueText(const vec3dRT& v) {
  std::string text("(");  // built by appending: GCC 12 warns wrongly about "(" + a string
  text += hookValueText(v.x);
  text += ", ";
  text += hookValueText(v.y);
  text += ", ";
  text += hookValueText(v.z);
  text += ")";
  return text;
}

}  // namespace brix
