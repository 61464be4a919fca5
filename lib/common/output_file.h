#pragma once
// An output file of the run: a plain file name in one directory (the working directory unless
// told otherwise), written through an std::ostream so that the record writers can fill it, with
// every write checked.
//
//  - A symbolic link at the file's name is never followed: the file is refused with a message,
//    and the link and whatever it points to stay as they are. Nothing is created outside the
//    directory.
//  - InPlace: the file is created or truncated when it is opened and filled as the run goes on
//    (the report, the window layout, the rank logs).
//  - Atomic: the file is written beside its name, as "<name>.tmp", and renamed into place only
//    when close() finds every write good, after the data has reached the disk (the result tables
//    and the checkpoint). A failed or abandoned file removes its temporary; whatever was at the
//    final name before is left untouched. A regular file left at the temporary name by a killed
//    run is replaced; anything else there (a link, a directory) is refused and left alone.
//
// The first failure of the file (a full disk, an I/O error) is kept with the system's reason;
// later writes are dropped and the stream's badbit is set. check() and close() give it as a text
// naming the file, e.g. "quorvelant.out: No space left on device", for the caller to stop the
// job with.
#include <memory>
#include <ostream>
#include <string>

namespace tq {

enum class OutputMode { InPlace, Atomic };

class OutputFile {
 public:
  OutputFile();
  ~OutputFile();  // abandons a file that was not closed
  OutputFile(OutputFile&&) noexcept;
  OutputFile& operator=(OutputFile&&) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens `name` (a plain file name: no '/', not empty, not "." or "..") in `directory`.
  // Returns "" when the file is open, otherwise the reason as "<name>: <what>" and the file
  // stays closed. A file that is open is abandoned first.
  std::string open(const std::string& name, OutputMode mode, const std::string& directory = ".");

  bool is_open() const;
  const std::string& name() const;  // as given to open()

  // The stream the records are written to. Writes to a file that is not open are dropped.
  std::ostream& stream();

  // Where a table ends: writes out what is buffered and returns "" when every write so far
  // succeeded, otherwise the first failure as "<name>: <reason>".
  std::string check();

  // Ends the file: writes out the buffer and closes it; an atomic file is synchronised to disk,
  // renamed onto its name and its directory synchronised. Returns "" when the file is complete
  // at its name, otherwise the first failure as "<name>: <reason>" (an atomic file then leaves
  // the earlier contents of its name). The file is closed in either case. Closing a file that
  // is not open returns "".
  std::string close();

  // Gives the file up without finishing it: an atomic file removes its temporary and leaves its
  // name untouched; an in-place file keeps what was written.
  void abandon();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The temporary name an atomic file is written under.
std::string temporary_name_of(const std::string& name);

}  // namespace tq
