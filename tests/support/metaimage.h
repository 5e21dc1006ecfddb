// An independent MetaImage reader for tests: parses the text header itself ("key = value" lines up to
// "ElementDataFile") and reads float32 values, from the same file (LOCAL) or from the named data file.
// It shares no code with the engine's readers, so a test can check what a user's tool would see.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace brixtest {

struct MetaImage {
  std::map<std::string, std::string> header;  //!< key -> value, blanks trimmed
  std::vector<std::string> keys;              //!< keys in file order
  int dims[3] = {0, 0, 0};
  double spacing[3] = {0, 0, 0};  //!< mm
  double offset[3] = {0, 0, 0};   //!< mm, centre of the first voxel
  int channels = 1;
  std::vector<float> values;  //!< dims[0]*dims[1]*dims[2]*channels, x fastest, channels adjacent
  bool ok = false;
  std::string error;

  //! Value of voxel (i, j, k), channel c.
  float at(int i, int j, int k, int c = 0) const {
    return values[((std::size_t(k) * dims[1] + j) * dims[0] + i) * channels + c];
  }
};

inline std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

inline MetaImage readMetaImage(const std::string& path) {
  MetaImage m;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    m.error = "cannot open " + path;
    return m;
  }
  std::string line;
  bool sawData = false;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
    m.header[key] = value;
    m.keys.push_back(key);
    if (key == "ElementDataFile") {
      sawData = true;
      break;
    }
  }
  if (!sawData) {
    m.error = "no ElementDataFile line";
    return m;
  }
  std::istringstream(m.header["DimSize"]) >> m.dims[0] >> m.dims[1] >> m.dims[2];
  std::istringstream(m.header["ElementSpacing"]) >> m.spacing[0] >> m.spacing[1] >> m.spacing[2];
  std::istringstream(m.header["Offset"]) >> m.offset[0] >> m.offset[1] >> m.offset[2];
  if (m.header.count("ElementNumberOfChannels")) m.channels = std::stoi(m.header["ElementNumberOfChannels"]);
  if (m.header["ElementType"] != "MET_FLOAT" || m.header["BinaryDataByteOrderMSB"] != "False") {
    m.error = "not little-endian float32";
    return m;
  }
  const std::size_t n = std::size_t(m.dims[0]) * m.dims[1] * m.dims[2] * m.channels;
  m.values.resize(n);
  std::ifstream data;
  std::istream* src = &in;
  if (m.header["ElementDataFile"] != "LOCAL") {
    std::string dir = path.substr(0, path.find_last_of('/') + 1);
    data.open(dir + m.header["ElementDataFile"], std::ios::binary);
    src = &data;
  }
  src->read(reinterpret_cast<char*>(m.values.data()), static_cast<std::streamsize>(n * sizeof(float)));
  if (static_cast<std::size_t>(src->gcount()) != n * sizeof(float)) {
    m.error = "short data";
    return m;
  }
  char extra;
  if (src->read(&extra, 1)) {
    m.error = "extra bytes after the data";
    return m;
  }
  m.ok = true;
  return m;
}

}  // namespace brixtest
