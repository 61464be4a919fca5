/*
 * Joins the word tables declared by the keyword, options, reaction and separable headers into one
 * list, each table tagged with its field and with what its spellings select. The rows refer to
 * those tables by name rather than repeating the words, so a spelling is changed in its own
 * header, while a new table has to be added here to appear in the list.
 */
#include "input/vocabulary.h"

#include "input/keywords.h"
#include "input/options.h"
#include "modes/reaction.h"
#include "separable/dof.h"
#include "separable/hindered.h"

namespace tq {

const std::vector<FieldWords>& input_vocabulary() {
  // Built on the first call and kept until the program ends. Rows sharing a field name are its
  // alternatives: Eunits has three, one per energy unit, so a lookup by field must not stop at the
  // first match.
  static const std::vector<FieldWords> words = {
      {"restart_key", "the restart words", kRestartWords},
      {"Wtype", "harmonic frequencies", kHarmonicWords},
      {"Wtype", "fundamental frequencies (W0)", kFundamentalW0Words},
      {"Wtype", "fundamental frequencies", kFundamentalWords},
      {"Xtri", "the upper triangle", kUpperWords},
      {"Xtri", "the lower triangle", kLowerWords},
      {"VROTIN", "amu A**2", kAmuAWords},
      {"VROTIN", "g cm**2", kGmCmWords},
      {"VROTIN", "g cm**2, mixed case", kGmCmMixedCaseWords},
      {"VROTIN", "cm-1", kCm1Words},
      {"VROTIN", "MHz", kMHzWords},
      {"VROTIN", "GHz", kGHzWords},
      {"DTYPE", "the separable types", kDofTypeCodes},
      {"Vtype", "the potential forms", kPotentialForms},
      {"Btype", "the rotational-constant forms", kRotationalForms},
      {"vpt_key", "VPT2", kVpt2Words},
      {"vpt_key", "VPT4A", kVpt4aWords},
      {"vpt_key", "VPT4B", kVpt4bWords},
      {"Eunits", "kcal/mol", kKcalWords},
      {"Eunits", "kJ/mol", kKjouWords},
      {"Eunits", "cm-1", kWavenumberWords},
      {"windows_balance", "the balances of the windows", kBalanceWords},
      {"OPTIONS", "the line that opens the options block", kOptionsWords},
      {"END", "the line that closes it", kEndWords},
      {"JOIN", "the keyword of the join of the windows", kJoinWords},
      {"JOIN", "the join at one grain", kJoinPointWords},
      {"JOIN", "the join over the whole overlap", kJoinFitWords},
      {"STEP", "the keyword of the walkers' step", kStepWords},
      {"STEP", "the step that draws every mode and evaluates from scratch", kStepFullWords},
      {"STEP", "the step that draws and updates only the moved modes", kStepSparseWords},
      {"MASS", "the keyword of the molecule's mass", kMassWords},
  };
  // The reference stays valid after the return because the list is static.
  return words;
}

}  // namespace tq
