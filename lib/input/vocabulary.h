#pragma once
// Every word the input accepts, field by field: the tables the reader compares with, gathered in
// one list for the reference of the input and for the programs' checks of it.
#include <string_view>
#include <vector>

#include "common/text.h"

namespace tq {

struct FieldWords {
  std::string_view field;    // the field's name, as the reader's messages give it
  std::string_view meaning;  // what these spellings select
  Spellings words;
};

// The words of every field of both programs' inputs (a program may accept fewer: the mixed-case
// "GmCm" is one program's).
const std::vector<FieldWords>& input_vocabulary();

}  // namespace tq
