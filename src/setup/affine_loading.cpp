/*
 * Reads affine transformation definitions from a parsed input block and from the
 * frame-of-reference file, builds each transformation and appends it to the global transforms,
 * echoing every step. collectAffineDefinitions gathers each definition's text, either the
 * parameter lines of a named block joined with "; " or the part after the colon of a one-line
 * directive, and marks those sections used. loadAffineTransformations splits each text on ";",
 * reads the first field as the ID, and applies Tr, Rx/Ry/Rz and Sc in written order to an identity
 * transform. A bad ID, bad assignment signs or a non-positive scale ends the run. loadFoRTransform
 * applies one operation per line of a text file directly to ctAffineTransformation.
 */
#include "setup/affine_loading.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/path_utils.h"
#include "geometry/affine_transformation.h"
#include "input/definition_list.h"
#include "input/line_readers.h"
#include "input/parameter_conflicts.h"
#include "input/string_tools.h"

namespace brix {

namespace {

// Degrees to radians (π/180); the input angles are in degrees, and rotateX/Y/Z receive them after
// this conversion.
constexpr float kDegToRad = 0.017453292519943f;

void printMatrix(const float M[4][4]) {
  char buf[32];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      // "%+0.2f" prints a sign and two decimals, so 1 prints as +1.00 and -0.5 as -0.50.
      std::snprintf(buf, sizeof(buf), "%+0.2f ", M[r][c]);
      std::cout << buf;
    }
    std::cout << "\n";
  }
}

// Prints both lines in red and halts; because it is noreturn, callers need nothing after the call.
[[noreturn]] void definitionError(const std::string& first, const std::string& second) {
  std::cerr << redcolor << first << "\n" << second << normalcolor << "\n" << std::flush;
  haltWithError();
}

}  // namespace

std::vector<std::string> collectAffineDefinitions(ParsedBlock& input) {
  static const std::string kName = "affinetransformation";
  std::vector<std::string> out;
  for (const auto& sec : input.sections) {
    // Only blocks named exactly "affinetransformation" are taken; their parameter and unknown
    // lines become one text, so the lines "1" and "Tr=[1,0,0]" give "1; Tr=[1,0,0]".
    if ((sec->kind == ParsedBlock::kOneLineBlock || sec->kind == ParsedBlock::kMultiLineBlock) && sec->block &&
        sec->block->name == kName) {
      std::vector<std::string> lines;
      for (const auto& s : sec->block->sections)
        if (s->kind == ParsedBlock::kParameters || s->kind == ParsedBlock::kUnknown) lines.push_back(s->text);
      out.push_back(join(lines, "; "));
      sec->used = true;
    } else if (sec->kind == ParsedBlock::kDirective) {
      // A definition holding only its ID reads as a directive "affinetransformation: ID".
      const std::string text = trim(sec->text);
      const std::size_t colon = text.find(':');
      // A directive "affinetransformation: 7" yields " 7"; the leading blank disappears later when
      // the ID field is split into words.
      if (colon != std::string::npos && trim(text.substr(0, colon)) == kName) {
        out.push_back(text.substr(colon + 1));
        sec->used = true;
      }
    }
  }
  return out;
}

void loadAffineTransformations(ParsedBlock* input) {
  // A null input means the main input gBRIX.
  const std::vector<std::string> defs = collectAffineDefinitions(input ? *input : gBRIX);
  if (defs.empty()) return;
  std::cout << "Loading affine transformations:\n";
  for (const std::string& text : defs) {
    std::cout << text << "\n";
    std::vector<std::string> parts = strtokens(text, ";");
    const std::string first = parts.empty() ? std::string() : parts[0];
    const std::vector<std::string> words = strtokens(first, " \t");
    long id = 0;
    // The first ";" field must be exactly one integer word; an empty text gives an empty first
    // field and stops here.
    if (words.size() != 1 || !isInteger(words[0], &id))
      definitionError("Error in affine transformation definition: first parameter must be the affine transformation ID",
                      "Instead I've found: " + first);
    if (id < 1)
      definitionError("Error in affine transformation definition: ID must be a positive number",
                      "Instead I've found: " + first);
    std::cout << "\t" << id << ":\n";
    // definitionError never returns, so parts is known to be non-empty when the ID field is
    // erased.
    parts.erase(parts.begin());
    for (std::string& p : parts) p = trim(p);
    if (checkAssignmentSigns(parts) != 0) {
      std::cerr << redcolor << "Error in definition of affine transformation with ID = " << id << " \n"
                << "affine transformation: " << text << normalcolor << "\n"
                << std::flush;
      haltWithError();
    }
    AffineTransformation T;
    // The operations are applied to T starting from identity, in the order they are written.
    T.identity();
    T.ID = static_cast<int32_t>(id);
    for (const std::string& part : parts) {
      if (part.empty()) continue;
      std::string name = part.substr(0, part.find('='));
      name = trim(name);
      std::string value = part.substr(part.find('=') + 1);
      std::cout << name << "  => " << trim(value);
      DefinitionList one{part};
      // The operation is chosen by the first two characters of the name; any other name is echoed
      // and ignored.
      const std::string key = name.substr(0, 2);
      if (key == "Tr") {
        vec3dRT t(0, 0, 0);
        // A Tr value that fails to parse gives a zero translation and does not stop the run.
        if (getParam_Unique(one, "Tr", t, vec3dRT(0, 0, 0)) != 0) t = vec3dRT(0, 0, 0);
        std::cout << " Tr Translation: " << t << "\n";
        T.translate(t);
      } else if (key == "Rx" || key == "Ry" || key == "Rz") {
        float a = 0;
        // The angle becomes 0 both when the value fails to parse and when the name is longer than
        // the key; for example, "Rxy = 30" rotates by 0.
        if (getParam_Unique(one, key, a, 0.f) != 0 || name != key) a = 0;
        std::cout << " " << key << "CCW rotation around " << char(key[1]) << ": " << a << " deg\n";
        if (key == "Rx") T.rotateX(a * kDegToRad);
        if (key == "Ry") T.rotateY(a * kDegToRad);
        if (key == "Rz") T.rotateZ(a * kDegToRad);
      } else if (key == "Sc") {
        vec3dRT s(1, 1, 1);
        // A Sc value that fails to parse becomes (0,0,0), which the positivity check below
        // rejects, so a malformed scale ends the run.
        if (getParam_Unique(one, "Sc", s, vec3dRT(1, 1, 1)) != 0) s = vec3dRT(0, 0, 0);
        std::cout << " Sc Scale: " << s << "\n";
        if (!(s.x > 0 && s.y > 0 && s.z > 0))
          definitionError("Error in affine transformation definition: rescale parameters must be positive (>0)",
                          "affine transformation: " + text);
        T.rescale(s.x, s.y, s.z);
      } else {
        std::cout << "\n";
      }
    }
    // Transformations are appended in definition order; the ID is kept in T.ID, not given by the
    // position in the list.
    affineTransformations.push_back(T);
    printMatrix(T.M);
  }
}

void loadFoRTransform(const std::string& path) {
  // A missing file is not an error: the patient transform stays as it was.
  if (!file_exists(path)) return;
  std::cout << "Frame of Reference transform found:\n";
  std::ifstream in(path);
  if (!in.good()) std::cout << 0 << ":" << "Argh !!! file not good " << path << "\n";
  std::string line;
  while (readTextLine(in, line)) {
    // Lines are cut to 2047 characters before they are parsed.
    if (line.size() > 2047) line.resize(2047);
    std::istringstream words(line);
    std::string key;
    if (!(words >> key)) continue;
    std::cout << line << ": ";
    // A number that is missing or fails to parse reads as 0, so "Tr 5" translates by (5,0,0).
    auto number = [&words]() {
      float v = 0;
      if (!(words >> v)) v = 0;
      return v;
    };
    if (key == "Tr") {
      const float x = number(), y = number(), z = number();
      std::cout << "\tTranslation Tr: " << x << "," << y << "," << z << "\n";
      ctAffineTransformation.translate(x, y, z);
    } else if (key == "Rx" || key == "Ry" || key == "Rz") {
      const float a = number();
      // key[1] - 'a' + 'A' turns 'x' into 'X', the axis letter for the message.
      const char axis = static_cast<char>(key[1] - 'a' + 'A');
      std::cout << "\tRotation around " << axis << "-axis: " << a << " degree\n";
      // Unlike the input definitions, these angles are passed in degrees to the _deg methods.
      if (key == "Rx") ctAffineTransformation.rotateX_deg(a);
      if (key == "Ry") ctAffineTransformation.rotateY_deg(a);
      if (key == "Rz") ctAffineTransformation.rotateZ_deg(a);
    } else if (key == "Fy") {
      std::cout << "\tFlip Y-axis\n";
      ctAffineTransformation.flipY();
    } else {
      std::cout << "\n";
    }
  }
  std::cout << "Patient (i.e. CT) affine transform:\n";
  printMatrix(ctAffineTransformation.M);
}

}  // namespace brix
