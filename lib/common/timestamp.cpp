/*
 * Formats one stamp from two clocks, the local wall-clock time and the processor time this process
 * has used so far, then flushes the stream so that the stamp is out even if the run stops later.
 */
#include "common/timestamp.h"

#include <sys/resource.h>
#include <sys/time.h>

#include <ctime>

#include "common/format.h"

namespace tq {

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec) + 1e-6 * static_cast<double>(u.ru_utime.tv_usec) +
         static_cast<double>(u.ru_stime.tv_sec) + 1e-6 * static_cast<double>(u.ru_stime.tv_usec);
}

}  // namespace

void write_time_stamp(std::ostream& out) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::time_t secs = tv.tv_sec;
  std::tm lt{};
  localtime_r(&secs, &lt);
  // Integer division cuts instead of rounding: 999999 microseconds give 999, so the three-digit
  // field I3.3 never has to hold 1000.
  const int ms = static_cast<int>(tv.tv_usec / 1000);
  write_formatted(out,
                  "(/, 52('.'), /, 10X, I4, '/', I2.2, '/', I2.2, 3X, I2.2, ':', I2.2, ':', I2.2, '.', I3.3, "
                  "'   (Local Time)', /, 10X, 'year/mm/dd   hr:mi:second')",
                  {lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, ms});
  const double cpu = cpu_seconds();
  write_formatted(out, "(17X, 'CPU :   ', F10.3, ' s (', F7.3, ' hr)', /, 52('.'))", {cpu, cpu / 3600.0});
  out.flush();
}

}  // namespace tq
