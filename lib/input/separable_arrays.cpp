/*
 * Gives the separable degrees of freedom their storage in one pass, while a single variable tracks
 * the label of the array being sized, so that one handler can report a failed allocation from any
 * point of the sequence under the right name.
 */
#include "input/separable_arrays.h"

#include <new>

namespace tq {

void allocate_separable_arrays(RunContext& ctx, SeparableDofs& sep, int n, int nsep) {
  const int m = n + nsep;
  const char* name = "HRfreq";
  try {
    sep.n = n;
    sep.nsep = nsep;
    struct RealArray {
      const char* name;
      Array1<double>* a;
    };
    struct IntArray {
      const char* name;
      Array1<int>* a;
    };
    const RealArray reals[] = {{"HRfreq", &sep.HRfreq}, {"HRVo", &sep.HRVo},   {"HRI", &sep.HRI},
                               {"HRB", &sep.HRB},       {"HRzpe", &sep.HRzpe}, {"Phav", &sep.Phav},
                               {"Phab", &sep.Phab},     {"RI", &sep.RI},       {"RJ", &sep.RJ}};
    const IntArray ints[] = {{"NG", &sep.NG},     {"IMAX", &sep.IMAX}, {"NVV", &sep.NVV},   {"NBB", &sep.NBB},
                             {"NGV", &sep.NGV},   {"NGB", &sep.NGB},   {"NSIG", &sep.NSIG}, {"MODE", &sep.MODE},
                             {"NRSN", &sep.NRSN}, {"IDIM", &sep.IDIM}};
    // The label is set before each assign, which is the call that can throw. With n = 6 and nsep =
    // 2 every array in these two lists gets 8 elements.
    for (const RealArray& r : reals) {
      name = r.name;
      r.a->assign(m, 0.0);
    }
    for (const IntArray& r : ints) {
      name = r.name;
      r.a->assign(m, 0);
    }
    name = "DTYPE";
    // From here on the extents are fixed and do not follow m.
    sep.DTYPE.assign(kMaxDof, std::string(3, ' '));
    name = "Vtype";
    sep.Vtype.assign(kMaxDof, std::string(5, ' '));
    name = "Btype";
    sep.Btype.assign(kMaxDof, std::string(5, ' '));
    name = "Vcoef";
    sep.Vcoef.assign(kMaxDof, kMaxCoef, 0.0);
    name = "Bcoef";
    sep.Bcoef.assign(kMaxDof, kMaxCoef, 0.0);
    sep.has_top = false;
    sep.I2D = sep.B2 = sep.I1D = sep.B1 = 0.0;
  } catch (const std::bad_alloc&) {
    stop_not_enough_memory(ctx, name);
  }
}

}  // namespace tq
