// The reaction's YAML file: its keys, the runs it names and the checks across them.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "common/tool_error.h"
#include "kinetics/kinetics.h"

namespace tq {

namespace {

// Only a whole token between blanks counts as an arrow: "A=>B" is a single token, so
// parse_equation reports that the equation has no arrow.
bool is_arrow(const std::string& t) { return t == "=>" || t == "<=>" || t == "="; }

// The species of one side: "A", "+", "2", "B", ...
std::string parse_side(const std::vector<std::string>& tokens, std::vector<std::string>& out, const char* side) {
  if (tokens.empty()) return std::string("the ") + side + " side is empty";
  // The state of the scan: true at the start and after a "+", false after a species. The tokens 2,
  // CH3, +, H give CH3, CH3, H.
  bool want_species = true;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (!want_species) {
      if (t != "+") return "\"" + t + "\" follows a species where \" + \" or the arrow is expected";
      want_species = true;
      continue;
    }
    if (t == "+") return std::string("a \"+\" without a species before it on the ") + side + " side";
    int count = 1;
    std::string name = t;
    // Only a token made of digits alone is a coefficient; "2CH3" without a blank is taken as the
    // name of one species.
    if (std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      if (i + 1 >= tokens.size() || tokens[i + 1] == "+") return "the coefficient " + t + " stands before no species";
      // std::stoi throws on a number too large for int, so a token of more than three digits is
      // not converted: the 0 put in its place falls to the range test below.
      count = t.size() > 3 ? 0 : std::stoi(t);
      if (count < 1 || count > 3) return "the coefficient " + t + " is not 1, 2 or 3";
      // Steps over the name here, so that the loop's own increment lands on the token after it.
      // The test above has made sure that this token exists.
      name = tokens[++i];
    }
    if (name.find('!') != std::string::npos || name.find('#') != std::string::npos)
      return "the species \"" + name + "\" holds a '!' or '#', which starts a comment in a mechanism file";
    // The coefficient becomes repeated names, so the length of the list is the number of molecules
    // on the side. read_rate_input compares that length with the list of reactants, and side_text
    // folds the repeats back into a number.
    for (int k = 0; k < count; ++k) out.push_back(name);
    want_species = false;
  }
  // The side held at least one token, so a species still wanted at this point means that the last
  // token was "+".
  if (want_species) return std::string("the ") + side + " side ends with \"+\"";
  return "";
}

// "2 CH3" for two equal names in a row.
std::string side_text(const std::vector<std::string>& species, const char* plus, bool blank_coefficient) {
  // Only neighbours are folded together: A, A, B prints as 2 A + B, but A, B, A keeps its three
  // terms.
  std::string out;
  for (std::size_t i = 0; i < species.size();) {
    std::size_t j = i;
    while (j < species.size() && species[j] == species[i]) ++j;
    if (!out.empty()) out += plus;
    if (j - i > 1) out += std::to_string(j - i) + (blank_coefficient ? " " : "");
    out += species[i];
    i = j;
  }
  return out;
}

// The cast to unsigned char matters: where char is signed, the bytes of a UTF-8 name are negative
// and would count as control characters.
bool plain_file_stem(const std::string& s) {
  if (s.empty() || s == "." || s == "..") return false;
  for (char c : s)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

// The words for the mismatch message of read_rate_input. None leaves the switch and shares the
// last return with a value outside the enumerators.
const char* source_word(RotationSource s) {
  switch (s) {
    case RotationSource::Run:
      return "in its run";
    case RotationSource::File:
      return "from the file";
    case RotationSource::Atom:
      return "none (an atom)";
    case RotationSource::None:
      break;
  }
  return "none";
}

// Atom and None both give false here; the caller has to except atoms itself.
bool has_rotation(RotationSource s) { return s == RotationSource::Run || s == RotationSource::File; }

}  // namespace

// With blanks around every part, parse_equation can split this text into the same species again.
std::string Equation::cantera() const {
  return side_text(left, " + ", true) + " " + arrow + " " + side_text(right, " + ", true);
}

// The form without blanks: 2 CH3 => C2H6 becomes 2CH3=>C2H6.
std::string Equation::chemkin() const { return side_text(left, "+", false) + arrow + side_text(right, "+", false); }

// Returns the message of the first fault, or an empty string on success. Tokens go to the left
// list until the arrow turns the pointer to the right one. After a failure eq may be partly
// filled, so the caller must not use it then.
std::string parse_equation(const std::string& text, Equation& eq) {
  std::istringstream in(text);
  std::vector<std::string> left, right;
  std::string t;
  std::vector<std::string>* side = &left;
  // Clears what an earlier call left behind: the arrow test after the loop needs an empty arrow,
  // and parse_side appends to its list.
  eq = Equation{};
  while (in >> t) {
    if (is_arrow(t)) {
      if (side == &right) return "the equation holds two arrows";
      eq.arrow = t;
      side = &right;
      continue;
    }
    side->push_back(t);
  }
  if (eq.arrow.empty())
    return "the equation has no arrow \"=>\" (or \"<=>\", \"=\") between its sides, each with blanks around it";
  if (std::string p = parse_side(left, eq.left, "left"); !p.empty()) return p;
  if (std::string p = parse_side(right, eq.right, "right"); !p.empty()) return p;
  return "";
}

// Needs in.ts.run, so it may be called only once read_rate_input has checked that the run is
// there.
double barrier(const RateInput& in) { return in.direction == Direction::Forward ? in.ts.run->Vf : in.ts.run->Vr; }

// How far the reactants' zero-point level lies below E = 0 of the transition state's run. With a
// barrier of 5000 cm-1 and a threshold of 3000 cm-1 the shift is 2000 cm-1, which microcanonical
// uses to move N(E) up.
double reactant_shift(const RateInput& in) { return barrier(in) - in.ts.run->threshold(); }

// The order of the checks matters: later steps, here and in the rate code, use the run, the masses
// and the first reactant without testing them again.
RateInput read_rate_input(const std::string& path) {
  const YamlDocument doc = load_yaml(path);
  const YamlPlace top = top_place(doc);
  // A key that is read further down must also stand in this list.
  check_keys(top, {"reaction", "name", "transition-state", "direction", "reactants", "temperatures",
                   "reaction-path-degeneracy", "fit", "allow-rotation-mismatch"});
  RateInput in;
  in.file = path;
  in.directory = doc.directory;

  const YamlPlace reaction = required(top, "reaction", "the reaction equation");
  in.reaction = text_value(reaction);
  if (std::string p = parse_equation(in.reaction, in.equation); !p.empty()) refuse(reaction, p);

  // The file's stem is the default name. A given name is tested at its own key, so that the
  // message points there; the second test is for the default.
  in.name = yaml_stem(path);
  if (has_key(top, "name")) {
    const YamlPlace p = value_of(top, "name");
    in.name = text_value(p);
    if (!plain_file_stem(in.name)) refuse(p, "the name is the stem of file names: no '/', no control character");
  }
  if (!plain_file_stem(in.name)) refuse(top, "the input's name gives no stem for the files: set the key name");

  const YamlPlace ts = required(top, "transition-state", "the transition state");
  if (!ts.node.IsDefined() || ts.node.IsNull())
    refuse(ts, "names no transition state: give its block with the run of a finished tallimor job");
  in.ts = read_species_block(ts);
  if (!in.ts.run)
    refuse(ts,
           "the transition state has no run (key run): its N(E) comes from the directory of a finished tallimor "
           "job");
  if (!in.ts.run->transition_state)
    throw ToolError(in.ts.run_where + ": " + in.ts.run->file +
                    " is a run of quorvelant (a stable molecule); a transition state's run is one of tallimor");

  // Without the key the direction stays at the default of RateInput.
  if (has_key(top, "direction")) {
    const YamlPlace p = value_of(top, "direction");
    const std::string d = text_value(p);
    if (d != "forward" && d != "reverse") refuse(p, "is forward (the reactants of Vf) or reverse (those of Vr)");
    in.direction = d == "reverse" ? Direction::Reverse : Direction::Forward;
  }

  const YamlPlace reactants = required(top, "reactants", "the list of reactants");
  const std::vector<YamlPlace> items = items_of(reactants);
  if (items.empty() || items.size() > 2)
    refuse(reactants, "one reactant (unimolecular) or two (bimolecular), not " + std::to_string(items.size()));
  for (const YamlPlace& item : items) {
    SpeciesBlock s = read_species_block(item);
    if (s.run && s.run->transition_state)
      throw ToolError(s.run_where + ": " + s.run->file +
                      " is a run of tallimor (a transition state); a reactant's run is one of quorvelant");
    in.reactants.push_back(std::move(s));
  }
  // The left side counts molecules, not distinct species: 2 CH3 => C2H6 needs two entries in the
  // list of reactants.
  if (in.equation.left.size() != in.reactants.size())
    refuse(reaction, "the left side holds " + std::to_string(in.equation.left.size()) +
                         " species and the list of "
                         "reactants " +
                         std::to_string(in.reactants.size()));
  // A copy from which each match is struck out, so one name on the left serves one reactant. Two
  // reactants CH3 fit 2 CH3, but against CH3 + H the second finds nothing. Reactants without a
  // name are not compared.
  std::vector<std::string> left = in.equation.left;
  for (const SpeciesBlock& s : in.reactants) {
    if (s.name.empty()) continue;
    const auto at = std::find(left.begin(), left.end(), s.name);
    if (at == left.end())
      throw ToolError(s.where + ": the reactant " + s.name + " is not on the left side of the reaction " + in.reaction);
    left.erase(at);
  }
  // thermal_rate forms the reduced mass from both masses without a further test.
  if (!in.unimolecular())
    for (const SpeciesBlock& s : in.reactants)
      if (!s.mass) throw ToolError(s.where + ": a bimolecular rate needs the mass of each reactant (key mass, amu)");
  // k(E) divides by the reactant's density of states, which an atom does not have.
  if (in.unimolecular() && in.reactants[0].atom())
    throw ToolError(in.reactants[0].where +
                    ": a unimolecular reactant needs its states: a run, or harmonic frequencies (key frequencies)");

  in.temperatures = temperatures_of(required(top, "temperatures", "the temperatures"));
  if (has_key(top, "reaction-path-degeneracy")) {
    const YamlPlace p = value_of(top, "reaction-path-degeneracy");
    in.degeneracy = real_value(p);
    // Written as a negation so that NaN is refused too; thermal_rate takes the logarithm of this
    // value.
    if (!(in.degeneracy > 0.0)) refuse(p, "the reaction-path degeneracy is > 0, not " + number_text(in.degeneracy));
  }
  if (has_key(top, "fit")) {
    const YamlPlace p = value_of(top, "fit");
    check_keys(p, {"from", "to"});
    in.fit_given = true;
    in.fit_where = p.text();
    const YamlPlace pf = required(p, "from", "the fit's first temperature"),
                    pt = required(p, "to", "the fit's last temperature");
    in.fit_from = real_value(pf);
    in.fit_to = real_value(pt);
    if (!(in.fit_from > 0.0)) refuse(pf, "a temperature is > 0 K, not " + number_text(in.fit_from));
    if (!(in.fit_to > in.fit_from)) refuse(pt, "the fit's last temperature must lie above its first");
  }
  if (has_key(top, "allow-rotation-mismatch"))
    in.rotation_mismatch_allowed = flag_value(value_of(top, "allow-rotation-mismatch"));

  // The external rotation: in every species or in none (an atom has none to give).
  const RotationSource ts_rot = in.ts.rotation_source();
  bool differ = false;
  for (const SpeciesBlock& s : in.reactants) {
    const RotationSource r = s.rotation_source();
    // Where the rotation comes from does not matter here, only whether there is one: a run's
    // rotation against one from the file agrees, a run's against none differs.
    if (r != RotationSource::Atom && has_rotation(r) != has_rotation(ts_rot)) differ = true;
  }
  // The flag lifts only this check. The stricter one on rotor shapes for a unimolecular reaction
  // still applies.
  if (differ && !in.rotation_mismatch_allowed) {
    std::string list = std::string("the transition state's rotation is ") + source_word(ts_rot);
    for (std::size_t i = 0; i < in.reactants.size(); ++i)
      list += ", reactant " + std::to_string(i + 1) + "'s " + source_word(in.reactants[i].rotation_source());
    refuse(ts, "the transition state and the reactants treat the external rotation differently (" + list +
                   "): the rate would miss or gain a rotational partition function. Give the missing rotation "
                   "(key rotation), or set allow-rotation-mismatch: true when it is meant");
  }

  // These checks serve microcanonical, which compute_rates calls for a unimolecular reaction
  // alone.
  if (in.unimolecular()) {
    const SpeciesBlock& w = in.reactants[0];
    const double dE = in.ts.run->dE;
    // Grain i must mean the same energy in both runs, since N and rho are paired by index. The
    // tolerance is relative: 1e-11 cm-1 for grains of 10 cm-1.
    if (w.run && std::fabs(w.run->dE - dE) > 1e-12 * dE)
      throw ToolError(w.run_where + ": the grains of this run are " + number_text(w.run->dE) +
                      " cm-1 and those of the transition state's " + number_text(dE) +
                      " cm-1; k(E) pairs the grains of the two: run both with the same grain size");
    // harmonic_counts puts each frequency at its nearest grain. On grains of 10 cm-1 a mode of 4
    // cm-1 would land on grain 0 and be skipped, while one of 5 cm-1 passes this test.
    for (double nu : w.frequencies)
      if (nu < 0.5 * dE)
        throw ToolError(w.where + ": k(E) counts the reactant's harmonic levels on the transition state's grains of " +
                        number_text(dE) + " cm-1, which cannot place the frequency " + number_text(nu) +
                        " cm-1, below half a grain");
    // The ratio of two rotors is free of T only when both have the same shape, and microcanonical
    // evaluates it at one temperature. The shapes are compared only when both rotors come from the
    // file, so both dereferences have a value.
    const bool ts_file = ts_rot == RotationSource::File, w_file = w.rotation_source() == RotationSource::File;
    if (ts_file != w_file || (ts_file && in.ts.rotation->linear() != w.rotation->linear()))
      refuse(ts,
             "k(E) takes the external rotation from the runs' counts, or as the ratio of two rigid rotors of the "
             "same shape given in the file; here the transition state's rotation is " +
                 rotation_text(in.ts) + " and the reactant's " + rotation_text(w));
  }
  return in;
}

}  // namespace tq
