#include "common/timestamp.h"

#include <sys/resource.h>
#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace tq {

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec) + 1e-6 * static_cast<double>(u.ru_utime.tv_usec) +
         static_cast<double>(u.ru_stime.tv_sec) + 1e-6 * static_cast<double>(u.ru_stime.tv_usec);
}

// Fw.d of a value that may not fit: w asterisks then.
std::string fixed(double v, int w, int d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", w, d, v);
  std::string s(buf);
  if (static_cast<int>(s.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return s;
}

}  // namespace

void write_time_stamp(std::ostream& out) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::time_t secs = tv.tv_sec;
  std::tm lt{};
  localtime_r(&secs, &lt);
  const int ms = static_cast<int>(tv.tv_usec / 1000);
  const std::string dots(52, '.');
  char line[128];
  std::snprintf(line, sizeof line, "%10s%4d/%02d/%02d   %02d:%02d:%02d.%03d   (Local Time)", "",
                lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, ms);
  out << '\n' << dots << '\n' << line << '\n' << std::string(10, ' ') << "year/mm/dd   hr:mi:second\n";
  const double cpu = cpu_seconds();
  out << std::string(17, ' ') << "CPU :   " << fixed(cpu, 10, 3) << " s (" << fixed(cpu / 3600.0, 7, 3)
      << " hr)\n"
      << dots << '\n';
  out.flush();
}

}  // namespace tq
