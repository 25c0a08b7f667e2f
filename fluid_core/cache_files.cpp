/*
 * Implements the two helpers declared beside it: deleting a folder's plain files that match a
 * wildcard through the Windows-style find calls, and copying a given byte count between stdio
 * streams through a caller-owned slice buffer that is reused across calls.
 */
#include "fluid_core/cache_files.h"

#include <algorithm>
#include <cerrno>

#include "host/core/files.h"

int DeleteCacheFiles(const std::string& dir, const char* pattern) {
  const std::string pat = (pattern && *pattern) ? pattern : "*.bin";
  if (dir.empty()) return 0;
  std::string base = dir;
  if (base.back() != '/' && base.back() != '\\') base += "/";
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((base + pat).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int deleted = 0;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (DeleteFileA((base + data.cFileName).c_str())) ++deleted;
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return deleted;
}

SliceCopy CopySlices(std::FILE* in, std::FILE* out, int64_t length, std::vector<char>& slice) {
  constexpr size_t kSlice = size_t(1) << 20;
  if (slice.size() < kSlice) slice.resize(kSlice);
  for (int64_t left = length; left > 0;) {
    const size_t n = size_t(std::min<int64_t>(left, int64_t(slice.size())));
    // errno is cleared so that a short read or write that sets no errno still reports EIO, while
    // ferror tells a failed read from an input that ended early.
    errno = 0;
    if (std::fread(slice.data(), 1, n, in) != n) {
      const bool failed = std::ferror(in) != 0;
      if (errno == 0) errno = EIO;
      return failed ? SliceCopy::kReadFailed : SliceCopy::kInputEnded;
    }
    if (std::fwrite(slice.data(), 1, n, out) != n) {
      if (errno == 0) errno = EIO;
      return SliceCopy::kWriteFailed;
    }
    left -= int64_t(n);
  }
  return SliceCopy::kDone;
}
