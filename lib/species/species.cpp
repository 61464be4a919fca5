/*
 * Builds a checked SpeciesBlock from YAML. A mapping is read in place by read_species_block; a
 * plain text value names a species file, whose block read_species_file hands back to the same
 * function. The run is read after the frequencies, the rotation and run-rotors, because whether
 * these may stand beside it depends on what its counts hold. Once the block is filled,
 * rotation_source decides which part supplies the rotation, and rotation_text puts that choice
 * into words.
 */
#include "species/species.h"

#include <cctype>
#include <cmath>

#include "common/constants.h"
#include "common/tool_error.h"

namespace tq {

namespace {

// The keys of every species block; read_species_block adds those its caller allows.
const std::vector<std::string> kBlockKeys = {"name",        "run",      "mass",       "electronic",
                                             "frequencies", "rotation", "run-rotors", "composition"};

// Bytes above 0x7f pass, so a name may hold UTF-8 letters. The cast is needed where char is
// signed: those bytes would be negative there and count as control characters.
bool plain_word(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  return true;
}

// Levels keep the order of the file, and the ground level may stand anywhere in it: [[120, 4], [0,
// 2]] is accepted. Two levels of the same energy are both kept.
std::vector<ElectronicLevel> read_levels(const YamlPlace& where) {
  const std::vector<YamlPlace> items = items_of(where);
  if (items.empty()) refuse(where, "the list of electronic levels is empty: give at least the ground level [0, 1]");
  std::vector<ElectronicLevel> levels;
  bool ground = false;
  for (const YamlPlace& item : items) {
    const std::vector<YamlPlace> pair = items_of(item);
    if (pair.size() != 2) refuse(item, "a level is [energy in cm-1, degeneracy]");
    ElectronicLevel l;
    l.energy = real_value(pair[0]);
    if (l.energy < 0.0) refuse(pair[0], "a level lies at 0 cm-1 (the ground level) or above");
    l.degeneracy = static_cast<int>(whole_value(pair[1], 1, 1000000));
    // The comparison with 0 is exact, so a lowest level at 0.001 cm-1 does not count as the ground
    // level.
    ground = ground || l.energy == 0.0;
    levels.push_back(l);
  }
  if (!ground) refuse(where, "no level lies at 0 cm-1: the energies count from the ground level");
  return levels;
}

RigidRotor read_rotor(const YamlPlace& where) {
  check_keys(where, {"constants", "moments", "symmetry"});
  const bool constants = has_key(where, "constants"), moments = has_key(where, "moments");
  // Equal flags mean that both keys are given or neither; exactly one is needed.
  if (constants == moments)
    refuse(where, "give the rotational constants (constants, cm-1) or the moments of inertia (moments, amu A^2)");
  const YamlPlace values = value_of(where, constants ? "constants" : "moments");
  RigidRotor r;
  const std::vector<YamlPlace> items = items_of(values);
  // The number of values alone tells a linear rotor from a nonlinear one, so two values have no
  // meaning here.
  if (items.size() != 1 && items.size() != 3)
    refuse(values, "one value (a linear rotor) or three (a nonlinear one), not " + std::to_string(items.size()));
  for (const YamlPlace& item : items) {
    const double v = real_value(item);
    if (!(v > 0.0)) refuse(item, std::string(constants ? "a rotational constant" : "a moment of inertia") + " is > 0");
    // B holds rotational constants whichever key was used. A constant is inversely proportional to
    // its moment, so twice the moment gives half the constant; the check above keeps zero out of
    // the division.
    r.B.push_back(constants ? v : kBI / v);
  }
  r.symmetry = static_cast<int>(whole_value(required(where, "symmetry", "the symmetry number"), 1, 1000000));
  return r;
}

std::vector<std::pair<std::string, int>> read_composition(const YamlPlace& where) {
  if (!where.node.IsMap()) refuse(where, "must be a mapping of elements and their counts, e.g. {H: 2, O: 1}");
  std::vector<std::string> keys;
  // A key that is not a scalar becomes an empty string, which is no element symbol.
  for (const auto& kv : where.node) keys.push_back(kv.first.IsScalar() ? kv.first.Scalar() : "");
  check_keys(where, keys);  // a key given twice
  std::vector<std::pair<std::string, int>> out;
  for (const std::string& element : keys) {
    const YamlPlace count = value_of(where, element);
    // One to three letters, the first a capital and the rest small: "He" passes, "HE" and "h" do
    // not. The symbol is not looked up in a list of elements.
    const bool symbol = !element.empty() && element.size() <= 3 && std::isupper(static_cast<unsigned char>(element[0]));
    bool letters = symbol;
    for (std::size_t i = 1; i < element.size(); ++i)
      letters = letters && std::islower(static_cast<unsigned char>(element[i]));
    if (!letters) refuse(count, "an element is its symbol (H, He, ...)");
    out.emplace_back(element, static_cast<int>(whole_value(count, 1, 1000000)));
  }
  return out;
}

}  // namespace

// The order of the tests is the precedence. A rotor in the file wins even over a run that holds
// rotations, which read_species_block lets stand together only when run-rotors is internal. The
// rotors of a run count only as external, and an atom is named only when neither source applies.
RotationSource SpeciesBlock::rotation_source() const {
  if (rotation) return RotationSource::File;
  if (run && run_rotors == RunRotors::External && run->holds_rotation()) return RotationSource::Run;
  if (atom()) return RotationSource::Atom;
  return RotationSource::None;
}

namespace {

// "5 classical rotor, 6 K-rotor": the rotors of a run that are rotations.
std::string run_rotations(const RunStates& run) {
  // The filter is the one holds_rotation uses, so the list is not empty whenever that is true.
  std::string list;
  for (const RunRotor& r : run.rotors)
    if (r.rotation()) list += (list.empty() ? "" : ", ") + std::to_string(r.dof) + " " + r.type;
  return list;
}

}  // namespace

std::string rotation_text(const SpeciesBlock& s) {
  switch (s.rotation_source()) {
    case RotationSource::File:
      return std::string("the rigid rotor of the file (") + (s.rotation->linear() ? "linear" : "nonlinear") +
             ", symmetry number " + std::to_string(s.rotation->symmetry) + ")";
    // Dereferencing the run needs no test here: rotation_source gives Run only when there is one.
    // The same holds for the rotor in the File case.
    case RotationSource::Run:
      return "the run's rotors " + run_rotations(*s.run);
    case RotationSource::Atom:
      return "none (an atom)";
    case RotationSource::None:
      break;
  }
  return "none";
}

SpeciesBlock read_species_block(const YamlPlace& where, const std::vector<std::string>& other_keys) {
  // A scalar is the path of a species file. The place that named it goes along, so that a message
  // about the file can say where it was asked for.
  if (where.node.IsDefined() && where.node.IsScalar()) {
    const std::string file = text_value(where);
    return read_species_file(resolve_path(*where.doc, file), where.text());
  }
  std::vector<std::string> keys = kBlockKeys;
  keys.insert(keys.end(), other_keys.begin(), other_keys.end());
  check_keys(where, keys);
  SpeciesBlock s;
  // Places are kept as text because a YamlPlace points to its document, and the one
  // read_species_file loads is gone when it returns.
  s.where = where.text();
  if (has_key(where, "name")) {
    const YamlPlace p = value_of(where, "name");
    s.name_where = p.text();
    s.name = text_value(p);
    if (!plain_word(s.name)) refuse(p, "a name is one word without blanks or control characters");
  }
  if (has_key(where, "mass")) {
    const YamlPlace p = value_of(where, "mass");
    s.mass = real_value(p);
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(*s.mass > 0.0)) refuse(p, "the mass is > 0 amu, not " + number_text(*s.mass));
  }
  if (has_key(where, "electronic")) s.electronic = read_levels(value_of(where, "electronic"));
  if (has_key(where, "frequencies")) {
    const YamlPlace p = value_of(where, "frequencies");
    const std::vector<YamlPlace> items = items_of(p);
    for (const YamlPlace& item : items) {
      const double v = real_value(item);
      if (!(v > 0.0)) refuse(item, "a harmonic frequency is > 0 cm-1, not " + number_text(v));
      s.frequencies.push_back(v);
    }
  }
  if (has_key(where, "rotation")) s.rotation = read_rotor(value_of(where, "rotation"));
  if (has_key(where, "run-rotors")) {
    const YamlPlace p = value_of(where, "run-rotors");
    const std::string v = text_value(p);
    if (v != "external" && v != "internal") refuse(p, "is external or internal, not \"" + v + "\"");
    s.run_rotors = v == "internal" ? RunRotors::Internal : RunRotors::External;
  }
  if (has_key(where, "composition")) {
    const YamlPlace p = value_of(where, "composition");
    s.composition_where = p.text();
    s.composition = read_composition(p);
  }
  if (has_key(where, "run")) {
    const YamlPlace p = value_of(where, "run");
    s.run_where = p.text();
    s.run = read_run_states(resolve_path(*where.doc, text_value(p)), s.run_where);
    // Frequencies beside a run would count the vibrations twice. An empty list adds nothing and is
    // accepted.
    if (!s.frequencies.empty())
      refuse(value_of(where, "frequencies"),
             "the run holds the vibrations; harmonic frequencies are for a species "
             "without a run");
    // The clash arises only when the run holds a rotation that counts as external. With
    // run-rotors: internal the rotor of the file is kept as the rotation of the species, beside
    // the run's own rotors.
    if (s.rotation && s.run_rotors == RunRotors::External && s.run->holds_rotation())
      refuse(value_of(where, "rotation"), "the run's counts already hold the rotation (the run's rotors " +
                                              run_rotations(*s.run) +
                                              "); giving it here counts it twice (say run-rotors: internal when "
                                              "those rotors are internal)");
  } else if (has_key(where, "run-rotors")) {
    // Without a run the key would have no effect, so it is refused rather than ignored.
    refuse(value_of(where, "run-rotors"), "says what the rotors of a run are, and the species has no run");
  }
  return s;
}

SpeciesBlock read_species_file(const std::string& path, const std::string& where) {
  YamlDocument doc;
  try {
    doc = load_yaml(path);
  } catch (const ToolError& e) {
    // The error of the loader knows only the species file; the place that named the file is put in
    // front.
    throw ToolError(where + ": the species file " + e.what());
  }
  const YamlPlace top = top_place(doc);
  // The node must be a mapping before a key is looked up in it, hence the order of the two tests.
  if (!top.node.IsMap() || !has_key(top, "species"))
    refuse(top, "a species file holds its block under the key species (named at " + where + ")");
  return read_species_block(value_of(top, "species"));
}

}  // namespace tq
