#include "separable/eigen.h"

#include <cmath>

namespace tq {

double hypotenuse(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return a + b;
  const double absa = std::fabs(a), absb = std::fabs(b);
  double p = absa > absb ? absa : absb;
  if (p == 0.0) return p;
  double q = (absa < absb ? absa : absb) / p;
  double r = q * q;
  // Two infinities give a NaN here, which the passes below would never see converge.
  if (std::isnan(r)) return r;
  // Each pass triples the number of correct digits of p; r measures what is left of the
  // smaller component and vanishes against 4 once p has converged.
  for (;;) {
    const double t = 4.0 + r;
    if (t == 4.0) break;
    const double s = r / t;
    const double u = 1.0 + 2.0 * s;
    p = u * p;
    const double v = s / u;
    r = v * v * r;
  }
  return p;
}

namespace {

// The product A u of the reduction, over the lower triangle of the leading l x l block, with u
// in d: e(j) = a(j,j) u_j + sum_{k>j} a(k,j) u_k + sum_{k<j} a(j,k) u_k. The plain order is
// column by column, j = 1..l: g = e(j) + a(j,j) u_j, then for k = j+1..l in turn
// g += a(k,j) u_k and e(k) += a(k,j) u_j, and finally e(j) = g. Every element below keeps
// exactly that order of additions; four columns are only swept side by side below their own
// rows, where they touch nothing the others read, so that the four running sums g overlap.
void form_au(const Array2<double>& a, const Array1<double>& d, Array1<double>& e, int l) {
  const double* dd = d.data1() - 1;  // dd[k] = d(k)
  double* ee = e.data1() - 1;
  int j = 1;
  for (; j + 3 <= l; j += 4) {
    double g[4], f[4];
    const double* col[4];
    // The four columns down to the last row of the block, in the plain order.
    for (int b = 0; b < 4; ++b) {
      const int jj = j + b;
      col[b] = a.column(jj);  // col[b][k - 1] = a(k, jj)
      f[b] = dd[jj];
      double gg = ee[jj] + col[b][jj - 1] * f[b];
      for (int k = jj + 1; k <= j + 3; ++k) {
        gg = gg + col[b][k - 1] * dd[k];
        ee[k] = ee[k] + col[b][k - 1] * f[b];
      }
      g[b] = gg;
    }
    // The rows below the block: column j's terms first, then j+1's, j+2's, j+3's.
    const double *c0 = col[0], *c1 = col[1], *c2 = col[2], *c3 = col[3];
    double g0 = g[0], g1 = g[1], g2 = g[2], g3 = g[3];
    const double f0 = f[0], f1 = f[1], f2 = f[2], f3 = f[3];
    for (int k = j + 4; k <= l; ++k) {
      const double dk = dd[k];
      g0 = g0 + c0[k - 1] * dk;
      g1 = g1 + c1[k - 1] * dk;
      g2 = g2 + c2[k - 1] * dk;
      g3 = g3 + c3[k - 1] * dk;
      double ek = ee[k];
      ek = ek + c0[k - 1] * f0;
      ek = ek + c1[k - 1] * f1;
      ek = ek + c2[k - 1] * f2;
      ek = ek + c3[k - 1] * f3;
      ee[k] = ek;
    }
    ee[j] = g0;
    ee[j + 1] = g1;
    ee[j + 2] = g2;
    ee[j + 3] = g3;
  }
  for (; j <= l; ++j) {
    const double* cj = a.column(j);
    const double f = dd[j];
    double g = ee[j] + cj[j - 1] * f;
    for (int k = j + 1; k <= l; ++k) {
      g = g + cj[k - 1] * dd[k];
      ee[k] = ee[k] + cj[k - 1] * f;
    }
    ee[j] = g;
  }
}

// A := A - u q' - q u' over the lower triangle of the leading l x l block (u in d, q in e):
// a(k,j) = a(k,j) - u_j q_k - q_j u_k for k = j..l. Each element is one expression of its own;
// two columns are swept together so that q_k and u_k are loaded once for both.
void rank_two_update(Array2<double>& a, const Array1<double>& d, const Array1<double>& e, int l) {
  const double* dd = d.data1() - 1;
  const double* ee = e.data1() - 1;
  int j = 1;
  for (; j + 1 <= l; j += 2) {
    double* c0 = a.column(j);
    double* c1 = a.column(j + 1);
    const double f0 = dd[j], g0 = ee[j], f1 = dd[j + 1], g1 = ee[j + 1];
    c0[j - 1] = c0[j - 1] - f0 * ee[j] - g0 * dd[j];
    for (int k = j + 1; k <= l; ++k) {
      const double ek = ee[k], dk = dd[k];
      c0[k - 1] = c0[k - 1] - f0 * ek - g0 * dk;
      c1[k - 1] = c1[k - 1] - f1 * ek - g1 * dk;
    }
  }
  for (; j <= l; ++j) {
    double* cj = a.column(j);
    const double f = dd[j], g = ee[j];
    for (int k = j; k <= l; ++k) cj[k - 1] = cj[k - 1] - f * ee[k] - g * dd[k];
  }
}

}  // namespace

void householder_tridiagonal(int n, Array2<double>& a, Array1<double>& d, Array1<double>& e, Array1<double>& e2) {
  // The diagonal is parked in the last row; d starts as the last row of the lower triangle.
  for (int i = 1; i <= n; ++i) {
    d(i) = a(n, i);
    a(n, i) = a(i, i);
  }
  // Annihilate row i = n, n-1, ..., 1 left of its sub-diagonal element. The row being worked on
  // is kept in d; the reduced rows are stored back into the lower triangle.
  for (int i = n; i >= 1; --i) {
    const int l = i - 1;
    double h = 0.0;
    double scale = 0.0;
    if (l >= 1) {
      for (int k = 1; k <= l; ++k) scale += std::fabs(d(k));
    }
    if (l < 1 || scale == 0.0) {
      // Nothing to annihilate: the row is already reduced.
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
    double g = -std::copysign(std::sqrt(h), f);
    e(i) = scale * g;
    h = h - f * g;
    d(l) = f - g;  // d(1..l) is now the Householder vector u, with |u|^2 = 2h
    if (l != 1) {
      // p = A u / h, accumulated column by column over the lower triangle (held in e).
      for (int j = 1; j <= l; ++j) e(j) = 0.0;
      form_au(a, d, e, l);
      f = 0.0;
      for (int j = 1; j <= l; ++j) {
        e(j) = e(j) / h;
        f = f + e(j) * d(j);
      }
      // q = p - K u with K = u'p / 2h.
      h = f / (h + h);
      for (int j = 1; j <= l; ++j) e(j) = e(j) - h * d(j);
      // Rank-two update of the leading block: A := A - u q' - q u'.
      rank_two_update(a, d, e, l);
    }
    // Bring the next row into d, store the scaled vector u in row i.
    for (int j = 1; j <= l; ++j) {
      f = d(j);
      d(j) = a(l, j);
      a(l, j) = a(i, j);
      a(i, j) = f * scale;
    }
  }
}

int ql_implicit_eigenvalues(int n, Array1<double>& d, Array1<double>& e) {
  if (n <= 1) return 0;
  for (int i = 2; i <= n; ++i) e(i - 1) = e(i);
  e(n) = 0.0;
  double f = 0.0;     // accumulated shift
  double tst1 = 0.0;  // running norm max(|d(l)| + |e(l)|)
  for (int l = 1; l <= n; ++l) {
    int iter = 0;
    const double hl = std::fabs(d(l)) + std::fabs(e(l));
    if (tst1 < hl) tst1 = hl;
    // Look for a negligible sub-diagonal element: one that leaves the norm unchanged when
    // added to it. e(n) is zero, so the search always ends.
    int m = l;
    for (; m <= n; ++m) {
      const double tst2 = tst1 + std::fabs(e(m));
      if (tst2 == tst1) break;
    }
    if (m != l) {
      for (;;) {
        if (iter == 30) return l;
        ++iter;
        // Shift from the leading 2 x 2 block.
        const int l1 = l + 1;
        const int l2 = l1 + 1;
        double g = d(l);
        double p = (d(l1) - g) / (2.0 * e(l));
        double r = hypotenuse(p, 1.0);
        d(l) = e(l) / (p + std::copysign(r, p));
        d(l1) = e(l) * (p + std::copysign(r, p));
        const double dl1 = d(l1);
        double h = g - d(l);
        for (int i = l2; i <= n; ++i) d(i) = d(i) - h;
        f = f + h;
        // One QL sweep by plane rotations from m-1 up to l.
        p = d(m);
        double c = 1.0;
        double c2 = c;
        double c3 = c;
        const double el1 = e(l1);
        double s = 0.0;
        double s2 = 0.0;
        for (int i = m - 1; i >= l; --i) {
          c3 = c2;
          c2 = c;
          s2 = s;
          g = c * e(i);
          h = c * p;
          r = hypotenuse(p, e(i));
          e(i + 1) = s * r;
          s = e(i) / r;
          c = p / r;
          p = c * d(i) - s * g;
          d(i + 1) = h + s * (c * g + s * d(i));
        }
        p = -(s * s2 * c3 * el1 * e(l) / dl1);
        e(l) = s * p;
        d(l) = c * p;
        const double tst2 = tst1 + std::fabs(e(l));
        if (!(tst2 > tst1)) break;
      }
    }
    // Insert the converged eigenvalue into the ordered list d(1..l).
    const double p = d(l) + f;
    int i = l;
    for (; i >= 2; --i) {
      if (p >= d(i - 1)) break;
      d(i) = d(i - 1);
    }
    d(i) = p;
  }
  return 0;
}

}  // namespace tq
