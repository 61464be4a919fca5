#pragma once
// The names of the files a run writes into its working directory, and which of them a name
// given in the input would take.
#include <string>
#include <string_view>

#include "common/profile.h"

namespace tq {

inline constexpr std::string_view kWindowsInfoName = "Windows_info.txt";

// "Rank<r>.txt", the progress log of rank r, or "Rank<r>.replica<k>.txt" for replica k > 1.
std::string rank_log_name(int rank, int replica = 1);

// Which file of a run of `program` whose result tables are named after `stem` the plain file
// name `name` is: its input file, its report, a result table (or the replicas' combined one,
// "<stem>.mean<extension>"), the window layout, a rank log (of any rank or replica), the lock
// file of the directory, the input file or the report of the other program, or the temporary
// "<name>.tmp" of any of them.
// Empty when it is none of them; otherwise a description such as "the report quorvelant.out".
std::string run_file_named(const ProgramProfile& program, std::string_view stem, std::string_view name);

}  // namespace tq
