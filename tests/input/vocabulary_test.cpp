// The reference of the input names every word the reader accepts, so that it cannot fall behind
// the reader: the reader compares each field with the tables gathered in input_vocabulary().
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "input/vocabulary.h"

namespace {

std::string reference_text() {
  std::ifstream in(std::string(TQ_SOURCE_DIR) + "/docs/input.md", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A word as the reference writes it, in code quotes.
std::string in_code(std::string_view w) {
  std::string s(1, '`');
  s.append(w);
  s.push_back('`');
  return s;
}

TEST(InputReference, NamesEveryWordTheReaderAccepts) {
  const std::string doc = reference_text();
  ASSERT_FALSE(doc.empty()) << "docs/input.md is missing";
  for (const tq::FieldWords& f : tq::input_vocabulary()) {
    EXPECT_NE(doc.find(in_code(f.field)), std::string::npos) << "the field " << f.field;
    for (std::string_view w : f.words)
      EXPECT_NE(doc.find(in_code(w)), std::string::npos)
          << "the word `" << w << "` of " << f.field << " (" << f.meaning << ")";
  }
}

}  // namespace
