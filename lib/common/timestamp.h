#pragma once
#include <ostream>

namespace tq {

// The date-and-time stamp: an empty record, 52 periods, the local date and time with
// milliseconds, the legend, the processor time (user + system) in seconds and hours, 52 periods.
void write_time_stamp(std::ostream& out);

}  // namespace tq
