#include "core/hook_values.h"

#include <dlfcn.h>
#include <pthread.h>

#include <iostream>
#include <sstream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/thread_locks.h"

namespace brix {

namespace {

HookRefusal* firstRefusal = nullptr;  // constant-initialised: the constructors below may run first
std::atomic<bool> hookStopReported{false};

}  // namespace

HookRefusal::HookRefusal(const char* name) : hook(name), next(firstRefusal) { firstRefusal = this; }

void HookRefusal::print(const void* fn, const std::string& what) const {
  // The whole line is made first and written at once, so that no other thread's output cuts into it.
  const std::string line = std::string(orangecolor) + "Warning: plugin hook " + hook + " (" + pluginLibraryOf(fn) +
                           "): " + what + "; later refusals of " + hook + " are not reported" + normalcolor + "\n";
  pthread_mutex_lock(&cout_mutex);
  std::cerr << line << std::flush;
  pthread_mutex_unlock(&cout_mutex);
}

void resetHookRefusals() {
  for (HookRefusal* r = firstRefusal; r != nullptr; r = r->next) r->reported.store(false);
  hookStopReported.store(false);
}

std::string pluginLibraryOf(const void* fn) {
  Dl_info info{};
  if (fn != nullptr && dladdr(fn, &info) != 0 && info.dli_fname != nullptr && *info.dli_fname != '\0')
    return info.dli_fname;
  return "a plugin";
}

void stopOnHookValue(const char* hook, const void* fn, const std::string& what) {
  if (!hookStopReported.exchange(true)) {
    const std::string line = std::string(redcolor) + "Error: plugin hook " + hook + " (" + pluginLibraryOf(fn) +
                             "): " + what + normalcolor + "\n";
    pthread_mutex_lock(&cout_mutex);
    std::cerr << line << std::flush;
    pthread_mutex_unlock(&cout_mutex);
  }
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
