// The user's reference of the input language, docs/input.md, names every key the program reads: the global
// keywords (the keyword reader registers each name it reads, as the input check uses them), the keys of the
// blocks and the keys the set-up reads from the main input (each read through a getter that names it in the
// source: a block importer registers its names only while a whole set-up runs; the RBE models read their
// parameters through their own reader), and the directives. The README's table of environment variables
// names every variable the program, the GPU engine and its probe read. A key or variable added to the
// program without a line in its document fails here, naming it and where it is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input/global_keywords.h"
#include "input/known_symbols.h"

namespace {

namespace fs = std::filesystem;

std::string refSlurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every word the reference writes in backticks, split at blanks, commas, "=" and brackets, so that
// "`pb: 1 0 ; T = 150`" names pb:, T and 150, and "`lWriteLETd_parts = true`" names the key.
std::set<std::string> refDocumentedWords(const std::string& text) {
  std::set<std::string> words;
  std::size_t pos = 0;
  while ((pos = text.find('`', pos)) != std::string::npos) {
    const std::size_t end = text.find('`', pos + 1);
    if (end == std::string::npos) break;
    std::string span = text.substr(pos + 1, end - pos - 1);
    for (char& c : span)
      if (c == ',' || c == '=' || c == '[' || c == ']' || c == ';' || c == '|' || c == '(' || c == ')')
        c = ' ';
    std::istringstream words_in(span);
    for (std::string w; words_in >> w;) words.insert(w);
    pos = end + 1;
  }
  return words;
}

// Where the program reads each key by a getter that names it: name -> first file that reads it.
std::map<std::string, std::string> refKeysReadInSources(const fs::path& src) {
  // A getter of a definition list or block (a list argument may come first), or a reader of one key whose
  // name is its first argument (readParam: an RBE model's parameter).
  static const std::regex getter(
      R"re(\b(?:(?:getParam_Unique_Required|getParam_Unique|isParamPresent|paramIsPresent|getParam|readParam))re"
      R"re(\(\s*(?:[A-Za-z_][\w>.\-*]*\s*,\s*)?|(?:readKey<[\w:]+>|readRoiKey)\(\s*)"([A-Za-z_]\w*)")re");
  std::map<std::string, std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (entry.path().extension() != ".cpp") continue;
    const std::string text = refSlurp(entry.path());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), getter); it != std::sregex_iterator(); ++it)
      keys.emplace((*it)[1].str(), fs::relative(entry.path(), src).string());
  }
  return keys;
}

// The directives: every "name:" the set-up looks for by its getNamedDirective calls and tables.
std::set<std::string> refDirectivesInSources(const fs::path& src) {
  static const std::regex literal(R"re("([a-zA-Z_]+:)")re");
  std::set<std::string> names;
  for (const char* file : {"setup/delivery_loading.cpp", "setup/material_setup.cpp",
                           "setup/setup_directives.cpp", "setup/mat_columns.cpp", "setup/field_loading.cpp",
                           "app/verbosity_levels.cpp", "input/input_preparation.cpp"}) {
    const std::string text = refSlurp(src / file);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), literal); it != std::sregex_iterator();
         ++it)
      names.insert((*it)[1].str());
  }
  return names;
}

// The environment variables read in the sources under the given folders: name -> first file that reads it.
// A variable is read by a lookup that names it (getenv and the wrappers of the environment and of the GPU
// engine's settings); the program's own variables (BRIX..., USERBRIXDIR, BGE_...) may also reach a lookup
// through a named constant, a list or a function argument, so every literal of that form counts as read.
std::map<std::string, std::string> refEnvironmentVariablesInSources(const fs::path& root,
                                                                    const std::vector<std::string>& folders) {
  static const std::regex lookup(R"re(\b(?:getenv|getEnvVariable|nonEmptyEnv|envText)\(\s*"([A-Za-z_]\w*)")re");
  static const std::regex own(R"re("((?:BRIX|USERBRIX|BGE_)\w*)")re");
  std::map<std::string, std::string> names;
  for (const std::string& folder : folders)
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h" && ext != ".c") continue;
      const std::string text = refSlurp(entry.path());
      for (const std::regex* re : {&lookup, &own})
        for (auto it = std::sregex_iterator(text.begin(), text.end(), *re); it != std::sregex_iterator(); ++it)
          names.emplace((*it)[1].str(), fs::relative(entry.path(), root).string());
    }
  return names;
}

// The variables of the README's section "Environment variables": the backticked names that open its table
// rows ("| `BRIXDIR` |", "| `BRIX_MAX_THREADS`, `OMP_NUM_THREADS` |").
std::set<std::string> refEnvironmentTableRows(const std::string& readme) {
  std::set<std::string> names;
  const std::size_t start = readme.find("\n## Environment variables\n");
  if (start == std::string::npos) return names;
  const std::size_t end = readme.find("\n## ", start + 1);
  std::istringstream section(readme.substr(start, end == std::string::npos ? std::string::npos : end - start));
  static const std::regex name(R"re(`([A-Za-z_]\w*)`)re");
  for (std::string line; std::getline(section, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    const std::string first = line.substr(1, line.find('|', 1) - 1);
    for (auto it = std::sregex_iterator(first.begin(), first.end(), name); it != std::sregex_iterator(); ++it)
      names.insert((*it)[1].str());
  }
  return names;
}

class InputReference : public ::testing::Test {
 protected:
  const fs::path root{BRIX_TEST_SOURCE_DIR};
  std::set<std::string> documented = refDocumentedWords(refSlurp(root / "docs" / "input.md"));
};

TEST_F(InputReference, NamesEveryGlobalKeyword) {
  ASSERT_GT(documented.size(), 200u) << "docs/input.md is missing or empty";
  brix::pushKnownSymbolsStack();
  brix::readinput();
  const std::vector<std::string> keys = brix::getKnownSymbols();
  brix::popKnownSymbolsStack();
  ASSERT_GT(keys.size(), 150u);
  for (const std::string& k : keys)
    EXPECT_TRUE(documented.count(k) == 1) << "the global keyword " << k << " is missing from docs/input.md";
}

TEST_F(InputReference, NamesEveryKeyOfTheBlocksAndTheSetUp) {
  const auto keys = refKeysReadInSources(root / "src");
  // The block importers, the radiobiology and the target readers are found.
  for (const char* k : {"pivot", "voxels", "composition", "FWHM", "columns", "isotopes", "binningType",
                        "RBE_alphaX", "oarType", "RBE_Carabe_p1", "RBE_Wilkens_alpha0"})
    ASSERT_EQ(keys.count(k), 1u) << k;
  for (const auto& [k, file] : keys)
    EXPECT_TRUE(documented.count(k) == 1)
        << "the key " << k << " (read in src/" << file << ") is missing from docs/input.md";
}

TEST_F(InputReference, NamesEveryDirective) {
  const std::set<std::string> names = refDirectivesInSources(root / "src");
  for (const char* d : {"set_parent:", "override:", "reassignHU:", "include:", "deliver:"})
    ASSERT_EQ(names.count(d), 1u) << d;
  for (const std::string& d : names)
    EXPECT_TRUE(documented.count(d) == 1) << "the directive " << d << " is missing from docs/input.md";
}

TEST_F(InputReference, NamesEveryEnvironmentVariable) {
  const auto variables = refEnvironmentVariablesInSources(root, {"src", "gpu", "tools/clprobe", "plugin-kit"});
  // Read directly, through the environment's wrappers, a named constant, a list and the GPU engine's
  // settings reader; in the program, the GPU engine and the probe.
  for (const char* v : {"BRIXDIR", "HOME", "USERBRIXDIR", "BRIXSPTABLES", "BRIX_MAX_THREADS", "OMP_NUM_THREADS",
                        "BGE_CL_PLATFORM", "BGE_CL_DEVICE_TYPE", "BRIX_VERBOSE"})
    ASSERT_EQ(variables.count(v), 1u) << v;
  const std::set<std::string> rows = refEnvironmentTableRows(refSlurp(root / "README.md"));
  ASSERT_FALSE(rows.empty()) << "README.md has no table under \"## Environment variables\"";
  for (const auto& [v, file] : variables)
    EXPECT_TRUE(rows.count(v) == 1) << "the environment variable " << v << " (read in " << file
                                    << ") has no row in the README's \"Environment variables\"";
  for (const std::string& v : rows)
    EXPECT_TRUE(variables.count(v) == 1) << "the README's \"Environment variables\" lists " << v
                                         << ", which nothing in the program reads";
}

}  // namespace
