#pragma once
// A reader of a Chemkin THERMO block holding one species entry, at the entry's fixed columns: the
// name in columns 1-18, four elements of symbol and count in 25-44, the phase in 45, the
// temperatures from 46 on, the line numbers in column 80 and the coefficients in fields of 15
// columns, the high range first. Every layout fault is a failure of the calling test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "thermo/nasa7.h"

namespace tq_test {

struct ChemkinEntry {
  std::string name;
  std::vector<std::pair<std::string, int>> elements;
  char phase = ' ';
  double t_low = 0, t_high = 0, t_mid = 0;
  tq::thermo::Nasa7Coefficients high{}, low{};
};

inline ChemkinEntry read_chemkin(const std::string& text) {
  std::vector<std::string> l;
  std::istringstream in(text);
  for (std::string x; std::getline(in, x);)
    if (!x.starts_with("!")) l.push_back(x);
  EXPECT_EQ(l.size(), 7u);
  EXPECT_TRUE(l[0].starts_with("THERMO"));
  EXPECT_EQ(l.back(), "END");
  ChemkinEntry e;
  const std::string& a = l[2];
  for (int k = 0; k < 4; ++k) EXPECT_EQ(l[static_cast<std::size_t>(2 + k)].size(), 80u) << k;
  std::istringstream(a.substr(0, 24)) >> e.name;
  for (int i = 0; i < 4; ++i) {
    const std::string field = a.substr(24 + 5 * static_cast<std::size_t>(i), 5);
    std::string sym = field.substr(0, 2);
    while (!sym.empty() && sym.back() == ' ') sym.pop_back();
    if (!sym.empty()) e.elements.push_back({sym, std::atoi(field.substr(2, 3).c_str())});
  }
  e.phase = a[44];
  e.t_low = std::strtod(a.substr(45, 10).c_str(), nullptr);
  e.t_high = std::strtod(a.substr(55, 10).c_str(), nullptr);
  e.t_mid = std::strtod(a.substr(65, 10).c_str(), nullptr);
  EXPECT_EQ(a[79], '1');
  std::vector<double> c;
  for (int k = 1; k <= 3; ++k) {
    const std::string& x = l[static_cast<std::size_t>(2 + k)];
    EXPECT_EQ(x[79], static_cast<char>('1' + k));
    for (int i = 0; i < (k == 3 ? 4 : 5); ++i)
      c.push_back(std::strtod(x.substr(15 * static_cast<std::size_t>(i), 15).c_str(), nullptr));
  }
  for (int k = 0; k < 7; ++k) {
    e.high[static_cast<std::size_t>(k)] = c[static_cast<std::size_t>(k)];
    e.low[static_cast<std::size_t>(k)] = c[static_cast<std::size_t>(7 + k)];
  }
  return e;
}

}  // namespace tq_test
