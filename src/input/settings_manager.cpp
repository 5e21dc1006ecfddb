#include "input/settings_manager.h"

#include <iostream>

#include "input/parsed_block.h"
#include "input/string_tools.h"

namespace brix {

SettingsManager settingsManager;

namespace {

void listRestriction(const char* what, const std::vector<std::string>& list) {
  if (list.empty())
    std::cout << " for all " << what << " ";
  else
    std::cout << " for " << what << " = [" << join(list, ",") << "]";
}

}  // namespace

void SettingsRequest::info() const {
  std::cout << " set: " << name << " = " << value;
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
    std::string v = "all";
    block->getParam(key, v, "all", ParsedBlock::kUnique);
    if (v != "all") list = {v};
  };
  restrict("regions", request.regions);
  restrict("materials", request.materials);
  restrict("particles", request.particles);

  for (const auto& n : names) {
    if (n == "regions" || n == "materials" || n == "particles") continue;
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
