#pragma once
// The reaction coordinate of a transition state: the imaginary-frequency mode with its diagonal
// anharmonicity, its couplings to the coupled modes, the order of the perturbation theory that
// corrects its frequency, and the forward and reverse barriers.
#include <string>
#include <string_view>

#include "common/arrays.h"
#include "common/context.h"

namespace tq {

// The orders of the perturbation theory (the field is folded to upper case before it is compared).
inline constexpr std::string_view kVpt2Words[] = {"VPT2"};
inline constexpr std::string_view kVpt4aWords[] = {"VPT4A"};
inline constexpr std::string_view kVpt4bWords[] = {"VPT4B"};

// The units of the barriers (folded before they are compared).
inline constexpr std::string_view kKcalWords[] = {"KCAL"};
inline constexpr std::string_view kKjouWords[] = {"KJOU"};
inline constexpr std::string_view kWavenumberWords[] = {"CM"};

struct ReactionCoordinate {
  std::string vpt_key;                  // "VPT2", "VPT4A" or "VPT4B", 5 characters, folded
  double Vf_read = 0.0, Vr_read = 0.0;  // forward and reverse barriers (zero-point energies included), in Eunits
  std::string Eunits;                   // 6 characters, folded: "KCAL", "KJOU" or "CM"
  double Vf = 0.0, Vr = 0.0;            // the barriers in cm-1
  double Vdiff = 0.0;                   // Vf - Vr when Vf > Vr, else 0
  double Vlow = 0.0;                    // min(Vf, Vr): the barrier seen from the exothermic side
  double wF_read = 0.0;                 // magnitude of the imaginary frequency as read, cm-1
  double wF = 0.0;                      // the same after the correction of the perturbation order
  double xFF = 0.0;                     // diagonal anharmonicity of the reaction coordinate, cm-1
  Array1<double> XI;                    // XI(k) = i X(k,F): the real coefficient of i of each coupling, cm-1
};

// The reaction coordinate with wF corrected by the perturbation order: wF = f * wF_read with
// f = 1 ("VPT2"), sqrt(1 - (xFF/wF)**2) ("VPT4A") or 1 - (xFF/wF)**2 / 2 ("VPT4B"). A key that
// names none of them, or a VPT4A correction whose square root does not exist, stops every rank
// (rank 0 reports it).
ReactionCoordinate apply_vpt_order(const RunContext& ctx, const ReactionCoordinate& read);

// Effective frequency of the reaction coordinate in state q of the coupled modes:
// wF - sum_k (q_k + 1/2) * XI(k), the sum taken over k ascending and subtracted at the end.
double effective_frequency(const ReactionCoordinate& rc, const Array1<int>& q);
// The sum itself: effective_frequency is rc.wF - coupling_sum(rc, q), bit for bit.
double coupling_sum(const ReactionCoordinate& rc, const Array1<int>& q);

}  // namespace tq
