// The refusals of the plugin callbacks. A callback checks every index, size, name and buffer a plugin
// passes before it reads or writes anything; one it cannot answer (an index outside its table, a NaN, a null
// name or buffer, a table this run has not built yet) gets the callback's error value, listed in
// brix_xfunc.h: -1 for counts and indices, NaN for properties, nothing written for an output buffer. The
// first refusal of each callback prints one warning naming the callback and the argument; later ones are
// silent, so that a plugin looping over bad indices does not flood the console (or slow a tracking thread
// on the console lock). The checks are a compare or two at the callback's entry; the warning's text is
// built only when it prints.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>

namespace brix {

inline constexpr float kRefusedProperty = std::numeric_limits<float>::quiet_NaN();  //!< a refused property
inline constexpr int kRefusedIndex = -1;  //!< a refused count or index

//! The warning of one plugin callback (by the name the plugin calls it), printed at its first refusal.
class CallbackRefusal {
 public:
  explicit CallbackRefusal(const char* callback);
  CallbackRefusal(const CallbackRefusal&) = delete;
  CallbackRefusal& operator=(const CallbackRefusal&) = delete;

  //! The first time: "Warning: plugin callback NAME: " + describe() + a note that later refusals of NAME
  //! are not reported, in orange on standard error under the console lock. Later calls print nothing.
  template <typename Describe>
  void operator()(Describe&& describe) {
    if (!reported.exchange(true, std::memory_order_relaxed)) print(describe());
  }

  const char* name() const { return callback; }

 private:
  void print(const std::string& what) const;

  const char* callback;
  std::atomic<bool> reported{false};
  CallbackRefusal* next = nullptr;  // the list of all of them, for resetCallbackRefusals
  friend void resetCallbackRefusals();
};

//! Lets every callback warn again at its next refusal (a new run in the same process).
void resetCallbackRefusals();

//! "the voxel index i is outside the n voxels of region ID (0 to n - 1)", the text most refusals share.
std::string voxelOutside(int64_t ivxl, int64_t n, const std::string& region);

}  // namespace brix
