#include "formats/mhd_reader.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <type_traits>

#include "formats/met_element_type.h"
#include "formats/mhd_header_lines.h"
#include "input/file_reading.h"
#include "input/line_readers.h"
#include "input/string_tools.h"

namespace brix {

namespace {

// Prints a header error: the message, then the file it concerns.
int headerError(const std::string& path, const std::string& message) {
  std::cerr << message << " (file " << path << ")" << std::endl;
  return -10;
}

// A whole token read as a number (no trailing characters).
template <typename T>
bool parseNumber(const std::string& token, T& value) {
  const char* first = token.data();
  const char* last = token.data() + token.size();
  if (first != last && *first == '+') ++first;  // stream extraction accepts a leading plus
  auto [ptr, ec] = std::from_chars(first, last, value);
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(value)) return false;  // "nan" and "inf" place no voxel
  }
  return ec == std::errc() && ptr == last;
}

// Swaps the bytes of each of the n elements of size bytes in place (big-endian data on a little-endian
// machine, or the reverse).
void swapElementBytes(char* data, int64_t n, int64_t size) {
  if (size < 2) return;
  for (int64_t i = 0; i < n; ++i) std::reverse(data + i * size, data + (i + 1) * size);
}

// The folder part of a header path: "/" for an absolute path, then every part but the last, each followed by
// "/"; runs of "/" count as one.
std::string folderPart(const std::string& path) {
  std::vector<std::string> parts = strtokens(path, "/");
  std::string folder = (!path.empty() && path[0] == '/') ? "/" : "";
  for (size_t k = 0; k + 1 < parts.size(); ++k) folder += parts[k] + "/";
  return folder;
}

}  // namespace

int read_mhd_header(std::string path, tag_mhd_header& h) {
  h = tag_mhd_header{};
  // A folder or a device opens as a stream that reads nothing or never ends: refused by name.
  if (const std::string why = unreadableFileReason(path); !why.empty() && why != "does not exist") {
    std::cerr << "Error: could not open " << path << ": it " << why << std::endl;
    return -10;
  }
  std::ifstream in(path);
  if (!in) {
    std::cerr << "Error: could not open " << path << std::endl;
    return -10;
  }
  skipByteOrderMark(in);

  h.headerFile = path;
  // The header's lines, up to the "ElementDataFile" line that ends it (local data follows that line).
  std::string text, line, dataValue;
  bool haveDataFile = false;
  while (std::getline(in, line)) {
    text += line + "\n";
    const size_t eq = line.find('=');
    if (eq != std::string::npos && icompare(trim(line.substr(0, eq)), "ElementDataFile")) {
      dataValue = trim(line.substr(eq + 1));
      haveDataFile = true;
      break;
    }
  }
  in.close();

  // Past the file's start a byte-order mark is an invisible character that may hide a key.
  if (const std::string at = byteOrderMarkPlace(text); !at.empty())
    return headerError(path, "Error in reading mhd header: the header holds a byte-order mark (U+FEFF) at " + at +
                                 ": it marks the start of a file only; remove it");
  const MhdHeaderLines lines(text, true);
  std::map<std::string, std::string> given;  // entry (its first name) -> value
  if (const std::string why = lines.readEntries(given); !why.empty())
    return headerError(path, "Error in reading mhd header: " + why);
  const auto has = [&](const char* entry) { return given.count(entry) != 0; };
  // The name under which the header gives an entry (messages name the entry as the header writes it).
  const auto nameOf = [&](const std::string& entry) {
    for (const std::vector<std::string>& names : kMhdEntries)
      if (names[0] == entry) return lines.entryName(names);
    return entry;
  };
  int ndims = 0;  // 0 while "NDims" is not given

  // The words of an entry's value: one, or n of a vector entry (DimSize, ElementSize and ElementSpacing may
  // also be written as a list with commas, as CT headers are read). false after an error message.
  const auto wordsOf = [&](const std::string& entry, size_t n, bool list, std::vector<std::string>& words) {
    std::string v = given.at(entry);
    if (list && v.size() >= 2 && v.front() == '[' && v.back() == ']') v = v.substr(1, v.size() - 2);
    words = strtokens(v, list ? " \t," : " \t");
    const std::string key = nameOf(entry);
    if (words.size() < n) {
      headerError(path, "Error in reading mhd header: " + key +
                            (n == 1 ? " has no value" : " has fewer than " + std::to_string(n) + " values"));
      return false;
    }
    if (n > 1 && words.size() > n) {
      headerError(path, "Error in reading mhd header: " + key + " = " + v + " has " + std::to_string(words.size()) +
                            " values, but NDims = " + std::to_string(ndims) + " gives it " + std::to_string(n));
      return false;
    }
    return true;
  };
  // Reads words as numbers into out[0..]; false after an error message.
  const auto toNumbers = [&](const std::string& key, const std::vector<std::string>& words, auto* out) -> bool {
    for (size_t j = 0; j < words.size(); ++j)
      if (!parseNumber(words[j], out[j])) {
        headerError(path, "Error in reading mhd header: value '" + words[j] + "' of " + key + " is not a number" +
                              byteOrderMarkNote(words[j]));
        return false;
      }
    return true;
  };
  std::vector<std::string> words;
  if (has("ObjectType") && (!wordsOf("ObjectType", 1, false, words) || !icompare(words[0], "Image")))
    return headerError(path, "Error in reading mhd header");
  if (has("NDims")) {
    if (!wordsOf("NDims", 1, false, words)) return -10;
    double d = 0;
    if (!parseNumber(words[0], d) || d != std::trunc(d) || std::fabs(d) > 1e9)
      return headerError(path, "Error in reading mhd header: NDims is not an integer");
    ndims = static_cast<int>(d);
    if (ndims < 1 || ndims > 3)
      return headerError(path, "Error in reading mhd header: NDims = " + words[0] +
                                   ", but only images of 1 to 3 dimensions can be read");
    h.statedAxes = ndims;
  }
  // The vector entries count their values by NDims, which must come first.
  for (const std::vector<std::string>& names :
       {std::vector<std::string>{"DimSize"}, {"ElementSize"}, {"ElementSpacing"}, kMhdOffsetNames, kMhdMatrixNames}) {
    if (!has(names[0].c_str())) continue;
    const std::string key = lines.entryName(names);
    if (ndims == 0 || lines.lineOf("NDims") > lines.lineOf(key))
      return headerError(path, "Error in reading mhd header: NDims must be given before " + key);
  }
  const size_t n = static_cast<size_t>(ndims);
  if (has("DimSize")) {
    // Voxel counts are whole numbers: "3.99" is no count (cut to 3 it would shift every later voxel).
    double d[3] = {0, 0, 0};
    if (!wordsOf("DimSize", n, true, words) || !toNumbers("DimSize", words, d)) return -10;
    for (int j = 0; j < ndims; ++j) {
      if (d[j] != std::trunc(d[j]) || std::fabs(d[j]) > 2147483647.0)
        return headerError(path, "Error in reading mhd header: DimSize = " + join(words, " ") +
                                     ": a voxel count must be a whole number");
      h.dims[j] = static_cast<int32_t>(d[j]);
    }
    for (int j = ndims; j < 3; ++j) h.dims[j] = 1;
  }
  if (has("ElementType") && wordsOf("ElementType", 1, false, words)) h.elementType = words[0];
  // The voxel size: ElementSpacing, else ElementSize (the size of a voxel, which writers give for spacing).
  for (const char* key : {"ElementSize", "ElementSpacing"})
    if (has(key)) {
      if (!wordsOf(key, n, true, words) || !toNumbers(nameOf(key), words, h.spacing)) return -10;
      h.spacingGiven = true;
    }
  if (has("Offset")) {
    if (!wordsOf("Offset", n, false, words) || !toNumbers(nameOf("Offset"), words, h.offset)) return -10;
    h.offsetGiven = true;
  }
  if (has("TransformMatrix")) {  // one group of ndims numbers per image axis
    if (!wordsOf("TransformMatrix", n * n, false, words)) return -10;
    for (int i = 0; i < ndims; ++i) {
      const std::vector<std::string> row(words.begin() + i * ndims, words.begin() + (i + 1) * ndims);
      if (!toNumbers(nameOf("TransformMatrix"), row, h.matrix[i])) return -10;
    }
    h.matrixGiven = true;
  }
  if (has("BinaryData") && (!wordsOf("BinaryData", 1, false, words) || !icompare(words[0], "True")))
    return headerError(path, "Error: expected BinaryData = True");
  if (has("BinaryDataByteOrderMSB")) {
    const std::string key = nameOf("BinaryDataByteOrderMSB");
    if (!wordsOf("BinaryDataByteOrderMSB", 1, false, words)) return -10;
    if (icompare(words[0], "True")) h.msb = true;
    else if (!icompare(words[0], "False"))
      return headerError(path, "Error: expected " + key + " = True or " + key + " = False, found " + words[0]);
  }
  if (has("CompressedData") && (!wordsOf("CompressedData", 1, false, words) || !icompare(words[0], "False")))
    return headerError(path, "Error: expected CompressedData = False");
  if (has("ElementNumberOfChannels")) {
    double d = 0;
    if (!wordsOf("ElementNumberOfChannels", 1, false, words) || !parseNumber(words[0], d) || d != std::trunc(d) ||
        d < 1 || d > 1e9)
      return headerError(path, "Error in reading mhd header: ElementNumberOfChannels must be a positive integer");
    h.numChannels = static_cast<int64_t>(d);
  }
  const bool haveDims = has("DimSize");
  if (haveDataFile) {
    const std::vector<std::string> value = strtokens(dataValue, " \t");
    if (value.empty()) return headerError(path, "Error in reading mhd header: ElementDataFile has no value");
    if (icompare(value[0], "LOCAL")) {
      h.dataFile = path;
      h.dataOffset = getMhdDataOffset(path);
      if (h.dataOffset < 0)
        return headerError(path, "Error in reading mhd header: the data after \"ElementDataFile = LOCAL\" "
                                 "cannot be located");
    } else {
      // The file is the whole value, as MetaImage writers mean it: a name may hold blanks ("my mask.raw").
      h.dataFile = folderPart(path) + dataValue;
      h.dataOffset = 0;
    }
  }

  if (!haveDataFile) return headerError(path, "Error in reading mhd header: no ElementDataFile entry");
  if (!haveDims) return headerError(path, "Error in reading mhd header: no DimSize entry");
  for (int j = 0; j < 3; ++j)
    if (h.dims[j] < 1)
      return headerError(path, "Error in reading mhd header: DimSize must be positive integers, found " +
                                   std::to_string(h.dims[0]) + " " + std::to_string(h.dims[1]) + " " +
                                   std::to_string(h.dims[2]));
  if (h.elementType.empty()) return headerError(path, "Error in reading mhd header: no ElementType entry");
  h.elementSize = metElementSize(h.elementType);
  if (h.elementSize == 0)
    return headerError(path, "Error in reading mhd header: unknown ElementType '" + h.elementType +
                                 "' (known: MET_CHAR, MET_SHORT, MET_INT, MET_LONG, MET_UCHAR, MET_USHORT, "
                                 "MET_UINT, MET_ULONG, MET_FLOAT, MET_DOUBLE)");

  // Each factor is below 2^31; the byte count of all channels must stay far below 2^63.
  const double bytes = double(h.dims[0]) * h.dims[1] * h.dims[2] * double(h.elementSize) * double(h.numChannels);
  if (bytes > 4.0e18) return headerError(path, "Error in reading mhd header: the image is too large");
  h.numElements = int64_t(h.dims[0]) * int64_t(h.dims[1]) * int64_t(h.dims[2]);
  h.numBytes = h.numElements * h.elementSize;

  for (int j = 0; j < 3; ++j) {
    double s = double(h.spacing[0]) * h.matrix[0][j] + double(h.spacing[1]) * h.matrix[1][j] +
               double(h.spacing[2]) * h.matrix[2][j];
    const double corner = double(h.offset[j]) - 0.5 * s;
    if (!(std::fabs(corner) <= std::numeric_limits<float>::max()))
      return headerError(path, "Error in reading mhd header: the corner of the first voxel lies beyond the float "
                               "range (Offset, ElementSpacing and TransformMatrix)");
    h.corner[j] = static_cast<float>(corner);
  }
  return 0;
}

int getMhdDataOffset(std::string path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  std::string buf;
  // Makes at least n bytes available in buf when the file has them; reads in small chunks so that only the
  // header part of the file is read.
  auto ensure = [&](size_t n) -> bool {
    char chunk[4096];
    while (buf.size() < n && in) {
      in.read(chunk, sizeof chunk);
      buf.append(chunk, static_cast<size_t>(in.gcount()));
    }
    return buf.size() >= n;
  };
  auto matchesAt = [&](size_t p, const char* word, size_t len) {
    for (size_t i = 0; i < len; ++i)
      if (std::tolower(static_cast<unsigned char>(buf[p + i])) != std::tolower(static_cast<unsigned char>(word[i])))
        return false;
    return true;
  };

  size_t p = 0;
  for (;; ++p) {
    if (!ensure(p + 15)) return -1;
    if (matchesAt(p, "ElementDataFile", 15)) break;
  }
  size_t q = p;
  for (;; ++q) {
    if (!ensure(q + 5)) return -1;
    if (matchesAt(q, "LOCAL", 5)) break;
  }
  size_t d = q + 5;
  for (;; ++d) {
    if (!ensure(d + 1)) return -1;
    if (buf[d] != ' ' && buf[d] != '\t') break;
  }
  size_t result;
  if (buf[d] == '\n') {
    result = d + 1;
  } else if (buf[d] == '\r' && ensure(d + 2) && buf[d + 1] == '\n') {
    result = d + 2;
  } else {
    return -1;
  }
  if (result > static_cast<size_t>(std::numeric_limits<int>::max())) return -1;
  return static_cast<int>(result);
}

template <typename T>
int get_mhd_data(tag_mhd_header h, std::vector<T>& values) {
  auto fail = [&](const std::string& message) {
    std::cerr << "Error in MetaImage data file " << h.dataFile << ": " << message << std::endl;
    return -10;
  };
  if (h.numElements <= 0 || h.elementSize <= 0 || h.numChannels <= 0 || h.dataOffset < 0)
    return fail("the header record is not complete (read the header first)");
  if (h.elementSize != metElementSize(h.elementType)) return fail("unknown ElementType '" + h.elementType + "'");
  if (h.numChannels != 1) {
    std::cerr << "Error in MetaImage file " << (h.headerFile.empty() ? h.dataFile : h.headerFile)
              << ": ElementNumberOfChannels = " << h.numChannels << ", but this map is read as one value per "
              << "voxel (a file of several values per voxel cannot be read as one)" << std::endl;
    return -10;
  }

  if (const std::string why = unreadableFileReason(h.dataFile); !why.empty() && why != "does not exist")
    return fail("the file " + why);
  std::ifstream in(h.dataFile, std::ios::binary);
  if (!in) return fail("cannot open the file");
  in.seekg(0, std::ios::end);
  const int64_t fileSize = static_cast<int64_t>(in.tellg());
  const int64_t declared = h.numBytes;
  if (fileSize < 0) return fail("cannot determine the file size");
  if (fileSize - h.dataOffset != declared)
    return fail("the header declares " + std::to_string(declared) + " bytes of data (" + std::to_string(h.dims[0]) +
                " x " + std::to_string(h.dims[1]) + " x " + std::to_string(h.dims[2]) + " values of " +
                h.elementType + ") from byte " + std::to_string(h.dataOffset) + ", but the file holds " +
                std::to_string(std::max<int64_t>(0, fileSize - h.dataOffset)) +
                (fileSize - h.dataOffset < declared ? " (too short)" : " (too long)"));
  in.seekg(h.dataOffset, std::ios::beg);

  // Values stored in the other byte order than this machine's are turned element by element.
  const bool swap = h.msb != (std::endian::native == std::endian::big);
  values.assign(static_cast<size_t>(h.numElements), T{});
  const std::string ownType = dataTypeString<T>();
  if (h.elementType == ownType) {
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(h.numElements * sizeof(T)));
    if (in.gcount() != static_cast<std::streamsize>(h.numElements * sizeof(T))) return fail("short read");
    if (swap) swapElementBytes(reinterpret_cast<char*>(values.data()), h.numElements, sizeof(T));
  } else {
    std::vector<char> raw(static_cast<size_t>(h.numBytes));
    in.read(raw.data(), static_cast<std::streamsize>(h.numBytes));
    if (in.gcount() != static_cast<std::streamsize>(h.numBytes)) return fail("short read");
    if (swap) swapElementBytes(raw.data(), h.numElements, h.elementSize);
    bufferConvert(raw.data(), h.elementType, values.data(), ownType, static_cast<uint64_t>(h.numElements));
  }
  return 0;
}

template int get_mhd_data<short>(tag_mhd_header, std::vector<short>&);
template int get_mhd_data<float>(tag_mhd_header, std::vector<float>&);

}  // namespace brix
