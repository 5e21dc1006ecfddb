// An installation of its own, as a user makes one and points BRIXDIR at: the build's installation directory
// (its GPU engine, plugin folder, event libraries, ...) with its data repository libBrix.data repacked by
// brix_pack, some of its entries replaced.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/data_manager.h"

namespace brixtest {

//! The bytes of an entry of the build's data repository.
inline std::string installedRepositoryEntry(const std::string& name) {
  brix::DataManager repository;
  std::string error;
  EXPECT_TRUE(repository.tryInit(std::string(BRIX_TEST_BRIXDIR) + "/libBrix.data", error)) << error;
  brix::BufferObject b = repository.getBinaryFile(name);
  std::string bytes(b.data != nullptr ? b.data : "", b.size);
  b.release();
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

//! Lays out the installation in inst, every file of the build's installation linked but the data repository,
//! and returns the arguments of brix_pack that write the repository: every entry of the build's, in its order,
//! its bytes written under parts, those named in entries replaced. Empty (with a failure reported) when the
//! build's repository cannot be read.
inline std::vector<std::string> ownInstallationPackArguments(const std::filesystem::path& inst,
                                                             const std::filesystem::path& parts,
                                                             const std::map<std::string, std::string>& entries) {
  namespace fs = std::filesystem;
  fs::remove_all(inst);
  fs::remove_all(parts);
  fs::create_directories(inst);
  fs::create_directories(parts);
  for (const auto& e : fs::directory_iterator(BRIX_TEST_BRIXDIR))
    if (e.path().filename() != "libBrix.data") fs::create_symlink(e.path(), inst / e.path().filename());
  brix::DataManager repository;
  std::string error;
  if (!repository.tryInit(std::string(BRIX_TEST_BRIXDIR) + "/libBrix.data", error)) {
    ADD_FAILURE() << error;
    return {};
  }
  std::vector<std::string> args = {(inst / "libBrix.data").string()};
  for (std::size_t i = 0; i < repository.names.size(); ++i) {
    const std::string& name = repository.names[i];
    const fs::path part = parts / std::to_string(i);
    const auto replaced = entries.find(name);
    if (replaced != entries.end()) {
      std::ofstream(part, std::ios::binary) << replaced->second;
    } else {
      brix::BufferObject b = repository.getBinaryFile(name);
      std::ofstream(part, std::ios::binary).write(b.data, static_cast<std::streamsize>(b.size));
      b.release();
    }
    args.push_back(name);
    args.push_back(part.string());
  }
  return args;
}

}  // namespace brixtest
