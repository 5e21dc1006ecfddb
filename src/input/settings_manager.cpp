/*
 * Turns each "set" block into SettingsRequest records in the global settingsManager and prints
 * them. import reads the block's region, material and particle restrictions and its leading ID
 * once into one request, then pushes a copy of it for each remaining parameter name, so all
 * requests of a block share that ID and those restrictions. info prints the store one request per
 * line.
 */
#include "input/settings_manager.h"

#include <iostream>

#include "input/parsed_block.h"
#include "input/string_tools.h"

namespace brix {

SettingsManager settingsManager;

namespace {

// An empty list prints as "all", which is the header's meaning of an empty restriction.
void listRestriction(const char* what, const std::vector<std::string>& list) {
  if (list.empty())
    std::cout << " for all " << what << " ";
  else
    std::cout << " for " << what << " = [" << join(list, ",") << "]";
}

}  // namespace

std::string settingsBlockID(const ParsedBlock& block) {
  if (block.parameters.empty()) return "";
  const Parameter& first = block.parameters.front();
  // For "set: fast ; lTracking_nuc = f" the ID is "fast", trimmed; a named first piece, or one
  // holding '=', gives "".
  return first.name.empty() && first.definition.find('=') == std::string::npos ? trim(first.definition) : "";
}

void SettingsRequest::info() const {
  std::cout << " set: " << (setID.empty() ? std::string() : setID + ": ") << name << " = " << value;
  listRestriction("particles", particles);
  listRestriction("materials", materials);
  listRestriction("regions", regions);
  std::cout << "\n";
}

void SettingsManager::import(ParsedBlock* block, bool) {
  if (block == nullptr) return;
  std::cout << block->getContent() << "\n";
  const auto names = block->parNames();
  std::cout << "parNames = " << join(names, "|") << "\n";

  SettingsRequest request;
  // A repeated restriction is not reported; it restricts nothing.
  const auto restrict = [&](const char* key, std::vector<std::string>& list) {
    // Starting from "all" makes an absent key and a written "all" alike: both leave the list
    // empty.
    std::string v = "all";
    block->getParam(key, v, "all", ParsedBlock::kUnique);
    if (v != "all") list = {v};
  };
  restrict("regions", request.regions);
  restrict("materials", request.materials);
  restrict("particles", request.particles);

  request.setID = settingsBlockID(*block);
  if (!request.setID.empty()) block->parameters.front().unparsed = false;  // read: it names the block
  for (const auto& n : names) {
    // The block's ID is no setting; the restrictions are read above.
    if (n.empty() || n == "regions" || n == "materials" || n == "particles") continue;
    request.name = n;
    block->getParamDefinition(n, ParsedBlock::kUnique, request.value);
    requests.push_back(request);
  }
}

void SettingsManager::info() const {
  std::cout << "Settings requests:\n";
  for (const auto& r : requests) r.info();
}

}  // namespace brix
