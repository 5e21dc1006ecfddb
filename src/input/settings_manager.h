// The store of "set" blocks: settings requested by name = value, optionally restricted to regions,
// materials and particles. The store records and lists the requests; nothing else reads it.
#pragma once

#include <string>
#include <vector>

namespace brix {

class ParsedBlock;

struct SettingsRequest {
  SettingsRequest() = default;
  void info() const;  //!< one line on standard output

  std::string setID;                   //!< the ID of its set block ("set: fast ; ..."), "" when none
  std::string name = "???";            //!< the setting's name
  std::string value = "###";           //!< its value text as written
  std::vector<std::string> regions;    //!< regions it is restricted to; empty: all
  std::vector<std::string> materials;  //!< materials it is restricted to; empty: all
  std::vector<std::string> particles;  //!< particles it is restricted to; empty: all
  bool flag = false;                   //!< not used
};

class SettingsManager {
 public:
  SettingsManager() = default;
  //! Adds the requests of one "set" block, in order (the bool is not used). A first piece without '=' is
  //! the block's ID, not a setting.
  void import(ParsedBlock* block, bool unused);
  void info() const;  //!< the store on standard output
  void reset() { requests.clear(); }

  std::vector<SettingsRequest> requests;  //!< in order of arrival
};

//! The ID of a set block: its first piece when that holds no '=' ("set: fast ; lTracking_nuc = f"); "" when
//! it has none.
std::string settingsBlockID(const ParsedBlock& block);

//! The store of the run.
extern SettingsManager settingsManager;

}  // namespace brix
