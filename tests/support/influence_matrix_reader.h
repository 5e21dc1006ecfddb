// An independent reader of the influence-matrix files for tests, written from the file layout alone: the
// 84-byte header, then one record per beam (version 21: identifier, n, n voxel indices, n x components
// values) or the beam table and the per-component entry lists (version 31). It shares no code with the
// engine's writer.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace brixtest {

struct IJRecord {
  int32_t id = 0;
  std::vector<int32_t> voxels;
  std::vector<float> values;
};

struct IJFile {
  bool ok = false;
  std::string error;
  int32_t version = 0, n[3] = {}, ncomp = 0, npb = 0;
  float hs[3] = {}, centre[3] = {}, axes[9] = {};
  std::vector<IJRecord> records;                  // version 21
  std::vector<std::array<int32_t, 3>> info;        // version 31: (index, field, beam) per beam
  std::vector<uint32_t> counts;                    // version 31: entries per component
  std::vector<std::vector<int32_t>> entryBeams;    // version 31, per component
  std::vector<std::vector<uint32_t>> entryVoxels;  // version 31, per component
  std::vector<std::vector<float>> entryValues;     // version 31, per component
};

class IJBytes {
 public:
  explicit IJBytes(const std::string& s) : s_(s.begin(), s.end()) {}
  template <typename T>
  bool take(T& out) {
    if (pos_ + sizeof(T) > s_.size()) return false;
    std::memcpy(&out, s_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  template <typename T>
  bool take(std::vector<T>& out, std::size_t count) {
    out.resize(count);
    for (T& v : out)
      if (!take(v)) return false;
    return true;
  }
  bool atEnd() const { return pos_ == s_.size(); }

 private:
  std::vector<char> s_;
  std::size_t pos_ = 0;
};

inline IJFile readIJ(const std::string& path, int beamsInPlan = 0) {
  IJFile f;
  IJBytes b(brixtest::readFile(path));
  bool ok = b.take(f.version);
  for (int32_t& v : f.n) ok = ok && b.take(v);
  for (float& v : f.hs) ok = ok && b.take(v);
  for (float& v : f.centre) ok = ok && b.take(v);
  for (float& v : f.axes) ok = ok && b.take(v);
  ok = ok && b.take(f.ncomp) && b.take(f.npb);
  if (!ok) {
    f.error = "short header";
    return f;
  }
  if (f.version == 21) {
    while (!b.atEnd()) {
      IJRecord r;
      int32_t n = 0;
      if (!b.take(r.id) || !b.take(n) || n < 0 || !b.take(r.voxels, std::size_t(n)) ||
          !b.take(r.values, std::size_t(n) * std::size_t(f.ncomp))) {
        f.error = "short record";
        return f;
      }
      f.records.push_back(r);
    }
  } else if (f.version == 31) {
    f.info.resize(std::size_t(beamsInPlan));
    for (auto& rec : f.info)
      for (int32_t& v : rec) ok = ok && b.take(v);
    ok = ok && b.take(f.counts, std::size_t(f.ncomp));
    f.entryBeams.resize(std::size_t(f.ncomp));
    f.entryVoxels.resize(std::size_t(f.ncomp));
    f.entryValues.resize(std::size_t(f.ncomp));
    for (std::size_t k = 0; ok && k < f.counts.size(); ++k)
      ok = b.take(f.entryBeams[k], f.counts[k]) && b.take(f.entryVoxels[k], f.counts[k]) &&
           b.take(f.entryValues[k], f.counts[k]);
    if (!ok || !b.atEnd()) {
      f.error = "body does not match its counts";
      return f;
    }
  } else {
    f.error = "unknown version";
    return f;
  }
  f.ok = true;
  return f;
}

}  // namespace brixtest
