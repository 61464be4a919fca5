// Symmetric eigenvalues: Householder tridiagonalisation and implicit-shift QL, checked against
// matrices whose eigenvalues are known in closed form.
#include "separable/eigen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace tq {
namespace {

// Exercises the eigenvalue routines in two ways: against known answers and against a slower
// reference. For the first, test matrices go through a helper that reduces them to tridiagonal
// form and then hands the diagonal and off-diagonal to the QL step, and the result is compared
// with a sorted expected spectrum. For the second, the reduction is run next to a plain-loop
// version on equal copies and the outputs must agree bit for bit. Matrices and work arrays count
// from 1, the std::vector inputs from 0.
constexpr double kPi = 3.141592653589793;

// Rows are given row by row and must hold at least n * n values. With n = 4, element (2,2) comes
// from rows[5].
Array2<double> square(int n, const std::vector<double>& rows) {
  Array2<double> a;
  a.assign(n, n, 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) a(i, j) = rows[static_cast<std::size_t>((i - 1) * n + (j - 1))];
  return a;
}

// Eigenvalues of a (lower triangle read) in the solver's order; also returns its indicator.
std::vector<double> eigenvalues(Array2<double> a, int* ierr = nullptr) {
  const int n = a.n1;
  Array1<double> d, e, e2;
  d.assign(n);
  e.assign(n);
  e2.assign(n);
  // The reduction overwrites its matrix, which is why a is taken by value. It must run before the
  // QL step, which turns its d and e into eigenvalues in d.
  householder_tridiagonal(n, a, d, e, e2);
  const int rc = ql_implicit_eigenvalues(n, d, e);
  if (ierr) *ierr = rc;
  // Skips the unused element 0 of the 1-based storage.
  return std::vector<double>(d.a.begin() + 1, d.a.end());
}

// Q diag(lambda) Q' with the Householder reflector Q = I - 2 v v'/(v'v).
Array2<double> with_spectrum(const std::vector<double>& lambda, const std::vector<double>& v) {
  const int n = static_cast<int>(lambda.size());
  double vv = 0.0;
  for (double x : v) vv += x * x;
  Array2<double> q, a;
  q.assign(n, n, 0.0);
  a.assign(n, n, 0.0);
  // Q is symmetric and orthogonal, so the product below has the eigenvalues lambda up to rounding.
  // v must not be all zero, or vv divides by zero.
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) q(i, j) = (i == j ? 1.0 : 0.0) - 2.0 * v[i - 1] * v[j - 1] / vv;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double s = 0.0;
      for (int k = 1; k <= n; ++k) s += q(i, k) * lambda[static_cast<std::size_t>(k - 1)] * q(j, k);
      a(i, j) = s;
    }
  return a;
}

TEST(Hypotenuse, MatchesTheEuclideanNormWithoutOverflow) {
  struct Case {
    double a, b;
  };
  // Squaring 1e300 overflows and squaring 1e-300 underflows to zero, so a plain sqrt(a*a + b*b)
  // would miss these cases.
  const Case cases[] = {{3.0, 4.0},       {-5.0, 12.0}, {0.0, -7.0}, {1e300, 1e300},
                        {1e-300, 3e-300}, {1.0, 1e-20}, {-2.5, 2.5}, {6.02e23, -1.0}};
  for (const Case& c : cases) {
    const double h = hypotenuse(c.a, c.b);
    EXPECT_TRUE(std::isfinite(h)) << c.a << " " << c.b;
    // Dividing by the reference makes the tolerance relative, about two machine epsilons at any
    // magnitude.
    EXPECT_NEAR(h / std::hypot(c.a, c.b), 1.0, 4e-16) << c.a << " " << c.b;
  }
  EXPECT_EQ(hypotenuse(0.0, 0.0), 0.0);
  EXPECT_EQ(hypotenuse(0.0, -7.0), 7.0);  // nothing to add: exact
  // Values that are not numbers end at once (a moment of inertia of zero once hung the levels).
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(hypotenuse(nan, 1.0)));
  // std::hypot returns infinity here, so it cannot serve as the reference for this case.
  EXPECT_TRUE(std::isnan(hypotenuse(inf, inf)));
  EXPECT_EQ(hypotenuse(inf, 2.0), inf);
}

TEST(SymmetricEigenvalues, KnownSpectraInAscendingOrder) {
  struct Case {
    std::string name;
    Array2<double> a;
    std::vector<double> expect;
  };
  std::vector<Case> cases;
  cases.push_back({"one by one", square(1, {5.0}), {5.0}});
  cases.push_back({"two by two", square(2, {2.0, 1.0, 1.0, 2.0}), {1.0, 3.0}});
  cases.push_back({"diagonal, unsorted", square(4, {3, 0, 0, 0, 0, -1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0}), {-1, 0, 2, 3}});
  // The matrix has rank one: eigenvalue 5 once and 0 four times, a test of repeated roots.
  cases.push_back({"all ones", square(5, std::vector<double>(25, 1.0)), {0, 0, 0, 0, 5}});
  {
    // Dirichlet second difference: 2 - 2 cos(k pi/(n+1)).
    const int n = 9;
    std::vector<double> rows(n * n, 0.0), ex;
    for (int i = 0; i < n; ++i) {
      rows[i * n + i] = 2.0;
      if (i + 1 < n) rows[i * n + i + 1] = rows[(i + 1) * n + i] = -1.0;
    }
    // The cosine falls as k runs from 1 to n, so these values are already ascending.
    for (int k = 1; k <= n; ++k) ex.push_back(2.0 - 2.0 * std::cos(k * kPi / (n + 1)));
    cases.push_back({"second difference", square(n, rows), ex});
  }
  {
    // Symmetric circulant (periodic second difference plus a third-neighbour coupling):
    // lambda_m = sum_k c_k cos(2 pi m k/n); all but two eigenvalues come in exact pairs.
    const int n = 40;
    std::vector<double> c(n, 0.0);
    c[0] = 2.5;
    c[1] = c[n - 1] = -1.0;
    c[3] = c[n - 3] = 0.3;
    std::vector<double> rows(n * n), ex;
    // Adding n keeps the index non-negative: i = 39, j = 0 gives c[1]. Since c[k] equals c[n - k],
    // the matrix is symmetric.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) rows[i * n + j] = c[(j - i + n) % n];
    for (int m = 0; m < n; ++m) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += c[k] * std::cos(2.0 * kPi * m * k / n);
      ex.push_back(s);
    }
    std::sort(ex.begin(), ex.end());
    cases.push_back({"circulant", square(n, rows), ex});
  }
  {
    const std::vector<double> lambda = {-3.0, 7.5, 0.25, 7.5, -1e-3, 12.0, 2.0};
    std::vector<double> ex = lambda;
    std::sort(ex.begin(), ex.end());
    cases.push_back({"reflected spectrum", with_spectrum(lambda, {1.0, -2.0, 0.5, 3.0, 1.5, -0.7, 2.2}), ex});
  }
  for (Case& c : cases) {
    int ierr = -1;
    const std::vector<double> got = eigenvalues(c.a, &ierr);
    EXPECT_EQ(ierr, 0) << c.name;
    ASSERT_EQ(got.size(), c.expect.size()) << c.name;
    // The error allowed follows the largest eigenvalue, with a floor of 1: the reflected spectrum,
    // reaching 12, gets 1.2e-12.
    double scale = 1.0;
    for (double x : c.expect) scale = std::max(scale, std::fabs(x));
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i], c.expect[i], 1e-13 * scale) << c.name << " eigenvalue " << i + 1;
      if (i > 0) {
        EXPECT_LE(got[i - 1], got[i]) << c.name << " order at " << i + 1;
      }
    }
  }
}

TEST(SymmetricEigenvalues, ReadsOnlyTheLowerTriangle) {
  const int n = 6;
  Array2<double> a = with_spectrum({1, 2, 3, 4, 5, 6}, {0.3, -1.0, 2.0, 0.1, -0.4, 1.1});
  Array2<double> b = a;
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j) b(i, j) = 1e6 * (i + 2 * j);  // garbage above the diagonal
  const std::vector<double> ea = eigenvalues(a), eb = eigenvalues(b);
  for (int i = 0; i < n; ++i) EXPECT_EQ(ea[i], eb[i]) << i + 1;
}

// The reduction written as plain column-by-column loops, the order the bits must follow.
void plain_householder_tridiagonal(int n, Array2<double>& a, Array1<double>& d, Array1<double>& e, Array1<double>& e2) {
  // d receives the row to eliminate next, while the freed row keeps the original diagonal, which
  // the updates below would otherwise destroy.
  for (int i = 1; i <= n; ++i) {
    d(i) = a(n, i);
    a(n, i) = a(i, i);
  }
  for (int i = n; i >= 1; --i) {
    const int l = i - 1;
    double h = 0.0, scale = 0.0;
    for (int k = 1; k <= l; ++k) scale += std::fabs(d(k));
    // With nothing to eliminate there is no reflector, and dividing by scale would fail. The rows
    // are still handed on, because the next step expects its row in d.
    if (l < 1 || scale == 0.0) {
      for (int j = 1; j <= l; ++j) {
        d(j) = a(l, j);
        a(l, j) = a(i, j);
        a(i, j) = 0.0;
      }
      e(i) = 0.0;
      e2(i) = 0.0;
      continue;
    }
    for (int k = 1; k <= l; ++k) {
      d(k) = d(k) / scale;
      h = h + d(k) * d(k);
    }
    e2(i) = scale * scale * h;
    double f = d(l);
    // g takes the sign opposite to f, so f - g adds magnitudes and loses no digits. A row (3, 4)
    // has scale 7 and h = 25/49, giving g = -5/7, e(i) = -5 and e2(i) = 25.
    double g = -std::copysign(std::sqrt(h), f);
    e(i) = scale * g;
    h = h - f * g;
    d(l) = f - g;
    if (l != 1) {
      // e(1..l) is scratch space for the matrix-vector product; the finished e(i) lies just beyond
      // it.
      for (int j = 1; j <= l; ++j) e(j) = 0.0;
      for (int j = 1; j <= l; ++j) {
        f = d(j);
        g = e(j) + a(j, j) * f;
        // Each stored element below the diagonal is used twice, once for itself and once for its
        // mirror image, so the upper triangle is not read.
        for (int k = j + 1; k <= l; ++k) {
          g = g + a(k, j) * d(k);
          e(k) = e(k) + a(k, j) * f;
        }
        e(j) = g;
      }
      f = 0.0;
      for (int j = 1; j <= l; ++j) {
        e(j) = e(j) / h;
        f = f + e(j) * d(j);
      }
      h = f / (h + h);
      for (int j = 1; j <= l; ++j) e(j) = e(j) - h * d(j);
      // Symmetric rank-two update of the lower triangle. Regrouping the two subtractions could
      // change the last bits.
      for (int j = 1; j <= l; ++j) {
        f = d(j);
        g = e(j);
        for (int k = j; k <= l; ++k) a(k, j) = a(k, j) - f * e(k) - g * d(k);
      }
    }
    // Loads the next row into d, moves the saved diagonal up one row and stores the reflector,
    // scaled back, in row i.
    for (int j = 1; j <= l; ++j) {
      f = d(j);
      d(j) = a(l, j);
      a(l, j) = a(i, j);
      a(i, j) = f * scale;
    }
  }
}

// Unlike ==, this tells +0 from -0 and accepts two NaNs with identical bits.
bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

TEST(SymmetricEigenvalues, BlockedReductionHasTheBitsOfThePlainLoops) {
  // Sizes around every remainder of the four- and two-column sweeps.
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 37, 64, 130}) {
    Array2<double> a;
    a.assign(n, n, 0.0);
    // Seeding from n gives the same matrix on every run; unsigned arithmetic wraps without
    // undefined behaviour.
    unsigned s = 12345u + static_cast<unsigned>(n);
    for (int j = 1; j <= n; ++j)
      for (int i = j; i <= n; ++i) {
        s = s * 1103515245u + 12345u;
        a(i, j) = a(j, i) = static_cast<double>(s >> 8) / 16777216.0 - 0.5 + (i == j ? 0.1 * i : 0.0);
      }
    if (n == 9) {
      for (int j = 1; j <= 4; ++j) a(6, j) = a(j, 6) = 0.0;  // one row already reduced (scale 0)
    }
    Array2<double> b = a;
    Array1<double> d1, e1, f1, d2, e2, f2;
    for (Array1<double>* v : {&d1, &e1, &f1, &d2, &e2, &f2}) v->assign(n);
    householder_tridiagonal(n, a, d1, e1, f1);
    plain_householder_tridiagonal(n, b, d2, e2, f2);
    // Mismatches are summed over the three vectors and the whole matrix, including the stored
    // reflectors, so each size reports once.
    long differ = 0;
    for (int i = 1; i <= n; ++i) {
      differ += !same_bits(d1(i), d2(i)) + !same_bits(e1(i), e2(i)) + !same_bits(f1(i), f2(i));
      for (int j = 1; j <= n; ++j) differ += !same_bits(a(i, j), b(i, j));
    }
    EXPECT_EQ(differ, 0) << "n=" << n;
  }
}

}  // namespace
}  // namespace tq
