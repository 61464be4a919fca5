#pragma once
// Reading a file the run is given whole (its input, the state files of a resume): a regular file
// only, so that a FIFO cannot hold the job and a device cannot feed it without end, and never
// more bytes than the caller allows.
#include <cstdint>
#include <string>

namespace tq {

// What stands at `path` (links followed) when it is not a regular file: "a directory", "a FIFO
// (named pipe)", "a character device", "a block device" or "a socket"; "" for a regular file and
// when nothing is found there (opening it then says why).
std::string not_regular_file_kind(const std::string& path);

struct FileBytes {
  enum Outcome { read, cannot_open, not_regular, too_large, cannot_read } outcome = read;
  int error = 0;           // the system's error number (cannot_open, cannot_read)
  std::string kind;        // not_regular: what stands there, as not_regular_file_kind says it
  std::uint64_t size = 0;  // too_large: the size found
  std::string bytes;       // read: the whole file
};

// Reads the whole regular file at `path`, of at most `limit` bytes. The file is opened without
// blocking, so that a FIFO is found and refused instead of waited on; a file that grows beyond
// the limit while it is read is too large as well.
FileBytes read_regular_file(const std::string& path, std::uint64_t limit);

}  // namespace tq
