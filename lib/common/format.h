#pragma once
// Record writers. A formatted record follows a Fortran-style edit-descriptor list, written in the
// code exactly as the file layout states it, e.g.
//   write_formatted(out, "(I5, 3(1X, F10.3), 1X, F10.1)", {i, wa, w0, wf, D});
// Supported: Iw, Iw.m, Fw.d, Ew.d, Ew.dEe, ESw.d, kP scale factors (1P, 0P, ...; a scale factor
// holds for the rest of the format, also after reversion, until the next one), nX, Aw, A,
// literals in '...' or "..." (a doubled quote is one quote), /, :, r(...) groups, repeat counts
// on descriptors (3F10.2), output ending at the first data descriptor without a value (literals,
// X and / before it are still written), reversion to the last top-level group on a new record
// when the values outlast the format, and w asterisks for a value that does not fit. Values
// print as the Fortran run-time library prints them: correctly rounded from the exact binary
// value, ties to even; Infinity, -Infinity and NaN right-justified (Inf, -Inf in narrow fields).
// Blanks of X are written only when further text follows them in the record. An integer value
// under F or E prints as the equal real; any other mismatch of value and descriptor prints as
// asterisks. A malformed format text is a programming error: std::invalid_argument.
// Each distinct format text is parsed once (cached per thread).
// A list-directed record writes each item preceded by one blank: text as it stands, integers in
// decimal, reals as list_real prints them.
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tq {

struct FmtValue {
  enum Kind { Int, Real, Text } kind;
  std::int64_t i = 0;
  double r = 0.0;
  std::string s;
  FmtValue(int v) : kind(Int), i(v) {}
  FmtValue(long v) : kind(Int), i(v) {}
  FmtValue(long long v) : kind(Int), i(v) {}
  FmtValue(unsigned v) : kind(Int), i(v) {}
  FmtValue(double v) : kind(Real), r(v) {}
  FmtValue(const char* v) : kind(Text), s(v) {}
  FmtValue(std::string v) : kind(Text), s(std::move(v)) {}
  FmtValue(std::string_view v) : kind(Text), s(v) {}
};

// Text of the records, each ended by '\n'.
std::string format_records(std::string_view fmt, const std::vector<FmtValue>& values);
void write_formatted(std::ostream& out, std::string_view fmt, const std::vector<FmtValue>& values);

// One list-directed record, ended by '\n'.
std::string list_record(const std::vector<FmtValue>& items);
void write_list(std::ostream& out, const std::vector<FmtValue>& items);

// One list-directed real as write_list prints it (without the leading blank): the shortest
// digits that read back (strtod) to the same double, as d.<16 decimals, zero-padded>E<sign><exp>,
// e.g. "1.0000000000000000E-01", "-2.5000000000000000E-03", "5.0000000000000000E-324";
// "Infinity", "-Infinity", "NaN" for the non-finite values.
std::string list_real(double v);

}  // namespace tq
