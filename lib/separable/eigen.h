#pragma once
// Eigenvalues of a real symmetric matrix: Householder reduction to a symmetric tridiagonal
// matrix, then the QL method with implicit shifts on the tridiagonal matrix. Eigenvalues only,
// no vectors. The operation order of both steps is fixed (the bits of the torsional levels
// follow it), so neither routine may be reordered for speed unless the bits stay the same.
#include "common/arrays.h"

namespace tq {

// sqrt(a*a + b*b) without overflow or destructive underflow, by the cubically convergent
// iteration of Moler and Morrison on the larger and the smaller of |a|, |b|.
double hypotenuse(double a, double b);

// Reduces the symmetric matrix a (order n; only its lower triangle a(i,j), j <= i, is read) to
// tridiagonal form by orthogonal similarity transformations. On return d(1..n) holds the
// diagonal, e(2..n) the sub-diagonal with e(1) = 0, and e2(i) = e(i)^2 (as accumulated by the
// reduction). The lower triangle of a then holds the transformation's vectors; the strict
// upper triangle is left as it was. d, e, e2 must hold at least n elements; a at least n x n.
void householder_tridiagonal(int n, Array2<double>& a, Array1<double>& d, Array1<double>& e, Array1<double>& e2);

// Eigenvalues of the symmetric tridiagonal matrix with diagonal d(1..n) and sub-diagonal
// e(2..n) (e(1) arbitrary), by the QL method with implicit shifts. On return d(1..n) holds the
// eigenvalues in ascending order and e is destroyed. At most 30 iterations are spent on one
// eigenvalue; the result is then 0 when every eigenvalue converged, or the index l of the
// eigenvalue that did not (d(1..l-1) are then correct and ordered, the rest are not).
int ql_implicit_eigenvalues(int n, Array1<double>& d, Array1<double>& e);

}  // namespace tq
