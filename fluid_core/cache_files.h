// Deleting cache files by name pattern: the one clean-up step that the GPU
// front-end's cache directories and the particle wrapper's caches share; and
// the slice-at-a-time copy the cache moves, packs and unpacks share.
// Plain file-system work with no plug-in state, so any plug-in may link it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Deletes every plain file of dir whose name matches pattern ("*" and "?",
// case-insensitive as the host's file listing is; "*.bin" when pattern is
// empty or null). Sub-folders that match are left alone. Returns the number
// of files actually deleted: a file that could not be deleted is not
// counted, and a missing or unlistable folder gives 0.
int DeleteCacheFiles(const std::string& dir, const char* pattern = "*.bin");

// How CopySlices ended.
enum class SliceCopy { kDone, kInputEnded, kReadFailed, kWriteFailed };

// Copies `length` bytes of `in`, from where it stands, to `out`, through
// `slice` (grown to 1 MiB): a cache file can be gigabytes, and nothing holds
// more of it than a slice. errno says why on kReadFailed and kWriteFailed,
// and is EIO on kInputEnded (`in` ended first: it was cut or changed).
SliceCopy CopySlices(std::FILE* in, std::FILE* out, int64_t length, std::vector<char>& slice);
