// The values plugin hooks hand the engine, checked where they enter. A hook result is tested before the
// engine uses it (energies finite and not negative, directions finite and of non-zero length, angles,
// cross-sections and step limits in their ranges); a value out of its range is replaced by the hook's error
// value, which is what the engine does without the hook (brix_xfunc.h gives it for each hook), and the first
// refusal of each hook prints one warning naming the hook and its plugin library. A value that leaves no
// sound way on (a primary's energy that is not a number) stops the run naming the hook instead.
//
// The test where a value enters is a compare or two; the warning's text is built only when it prints, and
// only the first refusal of a hook touches the shared flag, so that a plugin refusing at every step costs a
// tracking thread no lock and no shared write.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/vec3d.h"

namespace brix {

//! The warning of one plugin hook (by its symbol name), printed at its first refused value.
class HookRefusal {
 public:
  explicit HookRefusal(const char* hook);
  HookRefusal(const HookRefusal&) = delete;
  HookRefusal& operator=(const HookRefusal&) = delete;

  //! The first time: "Warning: plugin hook NAME (LIBRARY): " + describe() + a note that later refusals of
  //! NAME are not reported, in orange on standard error under the console lock; LIBRARY is the plugin file
  //! holding fn. Later calls print nothing.
  template <typename Fn, typename Describe>
  void operator()(Fn* fn, Describe&& describe) {
    if (!reported.load(std::memory_order_relaxed) && !reported.exchange(true, std::memory_order_relaxed))
      print(reinterpret_cast<const void*>(fn), describe());
  }

  const char* name() const { return hook; }
  //! True once the hook has refused a value in this run.
  bool hasRefused() const { return reported.load(std::memory_order_relaxed); }

 private:
  void print(const void* fn, const std::string& what) const;

  const char* hook;
  std::atomic<bool> reported{false};
  HookRefusal* next = nullptr;  // the list of all of them, for resetHookRefusals
  friend void resetHookRefusals();
};

//! Lets every hook warn again at its next refusal (a new run in the same process).
void resetHookRefusals();

//! The file of the plugin library that holds the function at fn (its path as loaded), or "a plugin" when
//! the address lies in no loaded library.
std::string pluginLibraryOf(const void* fn);

//! Stops the run (status 1) for a hook value that leaves no sound way on: "Error: plugin hook NAME
//! (LIBRARY): " + what, in red on standard error under the console lock. Safe from any thread; when two
//! threads stop at once the first reports and ends the process, the second waits for it.
[[noreturn]] void stopOnHookValue(const char* hook, const void* fn, const std::string& what);
template <typename Fn>
[[noreturn]] void stopOnHookValue(const char* hook, Fn* fn, const std::string& what) {
  stopOnHookValue(hook, reinterpret_cast<const void*>(fn), what);
}

//! A number as the messages show it: "nan", "inf", "-inf" or the shortest decimal form ("0.0005", "-1").
std::string hookValueText(double v);
//! A direction as the messages show it: "(x, y, z)".
std::string hookValueText(const vec3dRT& v);

//! A kinetic energy the transport can take [MeV]: finite and not negative.
inline bool isTransportableEnergy(double T) { return T >= 0 && T <= 1.7976931348623157e308; }
//! A kinetic energy the transport can take for a particle whose tables end at ceiling [MeV]: not negative
//! and at most the ceiling (an infinite ceiling still refuses infinity and NaN).
inline bool isTransportableEnergy(double T, double ceiling) {
  return isTransportableEnergy(T) && T <= ceiling;
}

//! Plugin hooks whose values can set the length or the number of a track's steps: a track cut at the step
//! cap is blamed on the hook that shaped at least half of its steps (tracking/transport.h).
enum StepShapingHook : int {
  kShapedByStepLimiter = 0,   //!< UserHook_stepLimiter set the step's length
  kShapedByAttenuation = 1,   //!< a plugin's cross-section (UserHook_Mass_Attenuation, UserHook_dint_Sigma)
                              //!< set the step's length or chose its interaction
  kShapedByScattering = 2,    //!< UserHook_mcs_theta turned the step back (an angle above a right angle)
  kNumStepShapingHooks = 3
};

//! This thread's count of steps each kind of hook shaped, and the hook function that shaped the last one of
//! each kind. The hooks' call sites add to it (a thread-local increment, only where a plugin gave the value);
//! the transport reads it at the end of each track.
struct StepShapingCounts {
  uint64_t steps[kNumStepShapingHooks] = {};
  const void* hook[kNumStepShapingHooks] = {};
};
extern thread_local StepShapingCounts tlsStepShaping;
inline void noteStepShapedBy(StepShapingHook kind, const void* fn) {
  StepShapingCounts& c = tlsStepShaping;
  ++c.steps[kind];
  c.hook[kind] = fn;
}
//! The symbol name of each kind's hook, as the reports name it.
const char* stepShapingHookName(StepShapingHook kind, const void* fn);

//! v scaled to unit length; false, with v unchanged, when a component is not finite or all are 0. Any
//! finite non-zero vector works, also one whose squared length would overflow or underflow a float.
inline bool toUnitDirection(vec3dRT& v) {
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
  const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
  const float m = ax > ay ? (ax > az ? ax : az) : (ay > az ? ay : az);
  if (!(m > 0)) return false;
  const vec3dRT s(v.x / m, v.y / m, v.z / m);
  const float n = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
  v = vec3dRT(s.x / n, s.y / n, s.z / n);
  return true;
}

}  // namespace brix
