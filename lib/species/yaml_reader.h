#pragma once
// Strict reading of the companion tool's YAML inputs: every value is taken through one of these
// readers, which check its kind and range and name the file, the line and the key of whatever
// they refuse ("oh-ch4.yaml, line 4, key reactants[1].mass: ..."), by throwing a ToolError. A
// mapping accepts only the keys its reader lists; an unknown or repeated key is refused.
#include <yaml-cpp/yaml.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tq {

// A YAML file held in memory.
struct YamlDocument {
  std::string path;       // as given (for messages and to find the files it names)
  std::string directory;  // the directory of path: "." for a bare name
  YAML::Node root;
};

// Reads the file; a file that cannot be read, a syntax error or an empty document is refused with
// its line.
YamlDocument load_yaml(const std::string& path);

// Where a value stands: the file, the line of the node and the key path leading to it.
struct YamlPlace {
  const YamlDocument* doc = nullptr;
  YAML::Node node;  // undefined where the key is absent
  std::string key;  // "reactants[1].mass"; empty at the top of the file
  YAML::Mark mark;  // the node's, or that of its key or of the mapping it is missing from

  // "<file>, line <n>, key <key>" (without the key at the top of the file).
  std::string text() const;
  // The place of item i (from 0) of this sequence, shown as "[i+1]".
  YamlPlace item(std::size_t i, const YAML::Node& child) const;
};

// "<place>: <what>" as a ToolError.
[[noreturn]] void refuse(const YamlPlace& where, const std::string& what);

// The place of the document's top node.
YamlPlace top_place(const YamlDocument& doc);

// A path named in the document, taken relative to the document's directory unless absolute.
std::string resolve_path(const YamlDocument& doc, const std::string& path);

// The node must be a mapping whose keys are all among `allowed`, each once.
void check_keys(const YamlPlace& where, std::initializer_list<std::string_view> allowed);
void check_keys(const YamlPlace& where, const std::vector<std::string>& allowed);

// The value of `name` in the mapping, or an undefined node when the key is absent. A key whose
// value is empty (`mass:` alone) is present and null: its reader refuses it.
bool has_key(const YamlPlace& where, const std::string& name);
YamlPlace value_of(const YamlPlace& where, const std::string& name);
// The same, refused with "<what> is missing" when absent.
YamlPlace required(const YamlPlace& where, const std::string& name, const std::string& what);

// Scalars. A real is a finite decimal number (a YAML integer or float); text is any scalar.
double real_value(const YamlPlace& where);
std::string text_value(const YamlPlace& where);
// A whole number (a real with no fraction is taken) within [lo, hi].
long long whole_value(const YamlPlace& where, long long lo, long long hi);
// true / false.
bool flag_value(const YamlPlace& where);
// A sequence: the places of its items (an empty sequence gives none).
std::vector<YamlPlace> items_of(const YamlPlace& where);
// A sequence of reals (a single real is refused: the value must be a list).
std::vector<double> reals_of(const YamlPlace& where);

// Temperatures in K: {from: T1, to: T2, step: dT} (T1, T1 + dT, ... up to T2) or a list of
// rising temperatures; every one > 0 K, at most 100000 of them.
std::vector<double> temperatures_of(const YamlPlace& where);

// The base name of a YAML file without ".yaml" or ".yml": the stem of the files a command
// writes for it unless the file names them.
std::string yaml_stem(const std::string& path);

// The shortest text that reads back to the same double; "inf", "-inf", "nan" otherwise.
std::string number_text(double v);

}  // namespace tq
