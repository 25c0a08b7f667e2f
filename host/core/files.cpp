/*
 * Provides a set of Win32 file calls (temporary path, folders, attributes, delete, copy, move,
 * find handles) over POSIX calls, turning errno into Win32 codes through SetLastError. It also
 * holds vorel::host helpers that turn backslashes into slashes, test paths, match wildcards
 * case-insensitively, list folders in sorted order and write files through uniquely named side
 * files renamed into place. A find handle keeps a FindState in the handle table: FindFirstFileA
 * lists and sorts the matches once, FindNextFileA hands them out one by one, and FindClose
 * releases the handle through CloseHandle. Side file names carry the writer's pid, so
 * RemoveDeadSideFiles can delete those whose process no longer exists.
 */
#include "host/core/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "host/core/handles.h"

namespace fs = std::filesystem;

namespace {

// State of one find handle: the folder prefix put before each name for stat, the sorted matches,
// and the index of the next match to hand out.
struct FindState : vorel::host::detail::HandleObject {
  std::string folder;
  std::vector<std::string> names;
  size_t next = 0;
};

// Codes not listed here, EACCES among them, are reported as access denied.
void SetErrorFromErrno(int e) {
  switch (e) {
    case ENOENT: SetLastError(DWORD(ERROR_FILE_NOT_FOUND)); break;
    case ENOTDIR: SetLastError(DWORD(ERROR_PATH_NOT_FOUND)); break;
    case EEXIST: SetLastError(DWORD(ERROR_ALREADY_EXISTS)); break;
    case ENOTEMPTY: SetLastError(DWORD(ERROR_DIR_NOT_EMPTY)); break;
    case ENAMETOOLONG: SetLastError(DWORD(ERROR_FILENAME_EXCED_RANGE)); break;
    default: SetLastError(DWORD(ERROR_ACCESS_DENIED)); break;
  }
}

// A null path becomes empty, which StatPath and the callers treat as missing.
std::string Norm(const char* p) { return vorel::host::NormalizePath(p ? p : ""); }

// An empty path never reaches stat and counts as absent.
bool StatPath(const std::string& p, struct stat* st) {
  return !p.empty() && ::stat(p.c_str(), st) == 0;
}

// Fills a find record; false when the name does not fit cFileName.
bool FillFind(const std::string& folder, const std::string& name, WIN32_FIND_DATAA* data) {
  // cFileName needs room for the terminating NUL, so a name exactly as long as the array is
  // skipped.
  if (name.size() >= sizeof(data->cFileName)) {
    std::fprintf(stderr, "vorel-host: skipping \"%s\" in \"%s\": the name is longer than %d characters\n",
                 name.c_str(), folder.c_str(), MAX_PATH - 1);
    return false;
  }
  *data = WIN32_FIND_DATAA();
  std::memcpy(data->cFileName, name.c_str(), name.size() + 1);
  struct stat st;
  if (StatPath(folder + name, &st)) {
    if (S_ISDIR(st.st_mode)) {
      data->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    } else {
      data->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
      uint64_t size = uint64_t(st.st_size);
      // Splits the 64-bit size: 5 GiB = 0x140000000 gives high 1 and low 0x40000000.
      data->nFileSizeLow = DWORD(size & 0xFFFFFFFFu);
      data->nFileSizeHigh = DWORD(size >> 32);
    }
  }
  return true;
}

// Skips names that do not fit, so a handle never returns one; false once every name is used.
bool NextFitting(FindState* s, WIN32_FIND_DATAA* data) {
  while (s->next < s->names.size()) {
    const std::string& n = s->names[s->next++];
    if (FillFind(s->folder, n, data)) return true;
  }
  return false;
}

}  // namespace

namespace {
// Whether path is a folder (not a link to one) of this user that no one
// else may write into; why not otherwise.
bool OwnPrivateFolder(const std::string& path, std::string& why) {
  struct stat st;
  // lstat and not stat, so a link to a folder is seen as a link.
  if (::lstat(path.c_str(), &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) why = "it is a link";
  else if (!S_ISDIR(st.st_mode)) why = "it is no folder";
  else if (st.st_uid != ::geteuid()) why = "it belongs to another user";
  else if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) why = std::strerror(errno);
  else return true;
  return false;
}

// The plug-ins' temporary folder. A folder others may write into (the
// shared /tmp) is never used itself: another user could plant links in it
// where the caches will write. A private folder of this user inside it is
// used instead, made with mode 0700; when that name is taken by a link, a
// file or another user's folder, a fresh private folder of a unique name.
// Kept for the process once chosen.
std::string PrivateTempPath() {
  // These statics are shared by every caller, and the mutex guards them.
  static std::mutex mutex;
  static std::string chosenFor, chosen;
  const std::string base = vorel::host::TempPath();
  std::lock_guard<std::mutex> lock(mutex);
  std::string why;
  // A cached choice is reused only while TMPDIR names the same base and the folder is still
  // private; substr drops the trailing slash for lstat.
  if (!chosen.empty() && chosenFor == base && OwnPrivateFolder(chosen.substr(0, chosen.size() - 1), why))
    return chosen;
  struct stat st;
  // A base that cannot be stat'ed, or that only its owner may write, is returned as it is.
  if (::stat(base.c_str(), &st) != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return base;
  const std::string own = base + "vorel-" + std::to_string(unsigned(::geteuid()));
  ::mkdir(own.c_str(), 0700);
  std::string result;
  if (OwnPrivateFolder(own, why)) {
    result = own + "/";
  } else {
    // mkdtemp replaces the six X's and creates the folder with mode 0700.
    std::string pattern = own + "-XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr) {
      std::fprintf(stderr, "vorel-host: no private temporary folder can be made in %s: %s\n", base.c_str(),
                   std::strerror(errno));
      // An empty result means no usable folder; GetTempPathA turns it into an error.
      return std::string();
    }
    std::fprintf(stderr, "vorel-host: the temporary folder %s is refused (%s); %s is used instead\n",
                 own.c_str(), why.c_str(), pattern.c_str());
    result = pattern + "/";
  }
  chosenFor = base;
  chosen = result;
  return result;
}
}  // namespace

// Returns the length without the NUL on success; on failure returns 0 with the buffer emptied when
// it has room.
DWORD GetTempPathA(DWORD bufLen, char* buf) {
  std::string t = PrivateTempPath();
  if (t.empty()) {
    if (buf && bufLen) buf[0] = '\0';
    SetLastError(DWORD(ERROR_ACCESS_DENIED));
    return 0;
  }
  // The text plus its NUL must fit: "/tmp/" needs bufLen of at least 6.
  if (!buf || bufLen == 0 || t.size() + 1 > bufLen) {
    if (buf && bufLen) buf[0] = '\0';
    std::fprintf(stderr, "vorel-host: the temporary folder \"%s\" is longer than %u characters\n",
                 t.c_str(), unsigned(bufLen ? bufLen - 1 : 0));
    SetLastError(DWORD(ERROR_INSUFFICIENT_BUFFER));
    return 0;
  }
  std::memcpy(buf, t.c_str(), t.size() + 1);
  return DWORD(t.size());
}

BOOL CreateDirectoryA(const char* path, void*) {
  std::string p = Norm(path);
  if (p.empty()) { SetLastError(DWORD(ERROR_PATH_NOT_FOUND)); return FALSE; }
  if (::mkdir(p.c_str(), 0777) == 0) return TRUE;
  // ENOENT from mkdir means a missing parent, so it is reported as a missing path rather than a
  // missing file.
  SetErrorFromErrno(errno == ENOENT ? ENOTDIR : errno);
  return FALSE;
}

BOOL RemoveDirectoryA(const char* path) {
  std::string p = Norm(path);
  if (!p.empty() && ::rmdir(p.c_str()) == 0) return TRUE;
  SetErrorFromErrno(p.empty() ? ENOENT : errno);
  return FALSE;
}

DWORD GetFileAttributesA(const char* path) {
  struct stat st;
  // Any stat failure, not only a missing path, is reported as file not found.
  if (!StatPath(Norm(path), &st)) {
    SetLastError(DWORD(ERROR_FILE_NOT_FOUND));
    return INVALID_FILE_ATTRIBUTES;
  }
  // Anything that is not a folder, a device for example, reports normal attributes.
  return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

BOOL DeleteFileA(const char* path) {
  std::string p = Norm(path);
  struct stat st;
  if (!StatPath(p, &st)) { SetLastError(DWORD(ERROR_FILE_NOT_FOUND)); return FALSE; }
  if (S_ISDIR(st.st_mode)) { SetLastError(DWORD(ERROR_ACCESS_DENIED)); return FALSE; }
  if (::unlink(p.c_str()) == 0) return TRUE;
  SetErrorFromErrno(errno);
  return FALSE;
}

BOOL CopyFileA(const char* from, const char* to, BOOL failIfExists) {
  std::string a = Norm(from), b = Norm(to);
  if (!vorel::host::FileExists(a)) { SetLastError(DWORD(ERROR_FILE_NOT_FOUND)); return FALSE; }
  // An existing destination is refused when failIfExists is set, and a folder is refused in every
  // case.
  if (vorel::host::PathExists(b)) {
    if (failIfExists) { SetLastError(DWORD(ERROR_FILE_EXISTS)); return FALSE; }
    if (vorel::host::DirectoryExists(b)) { SetLastError(DWORD(ERROR_ACCESS_DENIED)); return FALSE; }
  }
  std::error_code ec;
  // Overwriting is allowed because the checks above have already decided whether replacing is
  // permitted.
  fs::copy_file(a, b, fs::copy_options::overwrite_existing, ec);
  // The error_code's value is passed on as an errno value.
  if (ec) { SetErrorFromErrno(ec.value()); return FALSE; }
  return TRUE;
}

BOOL MoveFileA(const char* from, const char* to) {
  std::string a = Norm(from), b = Norm(to);
  if (!vorel::host::PathExists(a)) { SetLastError(DWORD(ERROR_FILE_NOT_FOUND)); return FALSE; }
  // An existing destination is refused, whereas rename alone would replace it.
  if (vorel::host::PathExists(b)) { SetLastError(DWORD(ERROR_ALREADY_EXISTS)); return FALSE; }
  if (::rename(a.c_str(), b.c_str()) == 0) return TRUE;
  SetErrorFromErrno(errno);
  return FALSE;
}

// Only checks that the folder exists; the process's working directory is left as it is.
BOOL SetCurrentDirectoryA(const char* path) {
  if (vorel::host::DirectoryExists(Norm(path))) return TRUE;
  SetLastError(DWORD(ERROR_FILE_NOT_FOUND));
  return FALSE;
}

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  std::string p = Norm(pattern);
  size_t slash = p.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  std::string wild = slash == std::string::npos ? p : p.substr(slash + 1);
  auto* s = new FindState;
  s->folder = folder;
  s->names = vorel::host::ListFiles(folder.empty() ? "." : folder, wild);
  // When nothing matches, the state is freed and no handle is made.
  if (!data || !NextFitting(s, data)) {
    delete s;
    SetLastError(DWORD(ERROR_FILE_NOT_FOUND));
    return INVALID_HANDLE_VALUE;
  }
  // From here the state lives in the handle table and is reached through HandleAs.
  return vorel::host::detail::AddHandle(s);
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
  auto* s = vorel::host::detail::HandleAs<FindState>(find);
  if (!s) { SetLastError(DWORD(ERROR_INVALID_HANDLE)); return FALSE; }
  if (!data || !NextFitting(s, data)) { SetLastError(DWORD(ERROR_NO_MORE_FILES)); return FALSE; }
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  // The kind is checked first, so handles of other kinds are not closed through this call.
  if (!vorel::host::detail::HandleAs<FindState>(find)) {
    SetLastError(DWORD(ERROR_INVALID_HANDLE));
    return FALSE;
  }
  return CloseHandle(find);
}

namespace vorel::host {

// Refuses names that could point elsewhere or nest: any "..", separators, wildcard characters and
// control characters.
bool IsSingleFolderName(const std::string& name) {
  if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
  for (unsigned char c : name)
    if (c < 32 || std::strchr("\\/:*?\"<>|", c)) return false;
  return true;
}

// Only swaps backslashes; "." and ".." parts are not resolved.
std::string NormalizePath(const std::string& path) {
  std::string r = path;
  std::replace(r.begin(), r.end(), '\\', '/');
  return r;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return StatPath(NormalizePath(path), &st);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return StatPath(NormalizePath(path), &st) && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return StatPath(NormalizePath(path), &st) && S_ISREG(st.st_mode);
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (!StatPath(NormalizePath(path), &st) || !S_ISREG(st.st_mode)) return -1;
  return int64_t(st.st_size);
}

std::string TempPath() {
  const char* env = std::getenv("TMPDIR");
  std::string t = (env && *env) ? NormalizePath(env) : std::string("/tmp");
  // t is never empty here, since TMPDIR is used only when non-empty, so the result always ends in
  // a slash.
  if (t.back() != '/') t += '/';
  return t;
}

bool MakeDirectories(const std::string& path) {
  std::string p = NormalizePath(path);
  if (p.empty()) return false;
  std::error_code ec;
  // The error is ignored; success means the folder exists afterwards, so a folder that already
  // existed counts as success.
  fs::create_directories(p, ec);
  return DirectoryExists(p);
}

// Matching "a*c" against "abcbc": 'a' matches, the star records n = 1, and on each later mismatch
// the star absorbs one more character until "bcbc" ends in 'c'.
bool WildcardMatch(const std::string& pattern, const std::string& name) {
  // Iterative match with one backtrack point for the last "*".
  size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
  auto eq = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && eq(pattern[p], name[n])))) {
      ++p; ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> ListFiles(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(NormalizePath(folder), ec), end;
  // An iteration error ends the listing and the names gathered so far are returned.
  for (; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    if (n == "." || n == "..") continue;
    if (WildcardMatch(pattern, n)) out.push_back(n);
  }
  // The order ignores case, with ties broken by length and then by bytes, so "A" comes before "a".
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      int ca = std::tolower(static_cast<unsigned char>(a[i]));
      int cb = std::tolower(static_cast<unsigned char>(b[i]));
      if (ca != cb) return ca < cb;
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return out;
}

FILE* OpenFile(const std::string& path, const char* mode) {
  std::string m;
  bool plus = false, exclusive = false;
  // 't' is dropped and 'x' becomes O_EXCL, since neither is passed on to fdopen.
  for (const char* c = mode; c && *c; ++c) {
    if (*c == 't') continue;
    if (*c == 'x') {
      exclusive = true;
      continue;
    }
    plus = plus || *c == '+';
    m += *c;
  }
  const char kind = m.empty() ? 'r' : m[0];
  int flags = O_CLOEXEC;
  if (kind == 'r') {
    // Plain reads go through fopen; every other mode uses open so that O_NOFOLLOW and O_EXCL
    // apply.
    if (!plus) return std::fopen(NormalizePath(path).c_str(), m.c_str());
    flags |= O_RDWR;
  } else if (kind == 'w') {
    flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
  } else if (kind == 'a') {
    flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
  } else {
    errno = EINVAL;
    return nullptr;
  }
  // What is written never follows a link: one planted at the name would
  // make the write truncate or fill the file it names.
  flags |= O_NOFOLLOW;
  if (exclusive) flags |= O_EXCL;
  // Mode 0666 is reduced by the process umask.
  const int fd = ::open(NormalizePath(path).c_str(), flags, 0666);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, m.c_str());
  // On fdopen failure the descriptor is closed while fdopen's errno is kept.
  if (!f) {
    const int e = errno;
    ::close(fd);
    errno = e;
  }
  return f;
}

AsideWrite WriteFileAside(const std::string& path, const void* data, size_t size) {
  // An empty payload counts as written without calling fwrite.
  return WriteFileAside(path, [&](std::FILE* f) { return size == 0 || std::fwrite(data, 1, size, f) == size; });
}

namespace {
// A name for the side file that no one else uses: made exclusively, so a
// link or file planted at a name is never opened, and unique to the process
// and the write, so two writers of one file never share one.
std::FILE* CreateSideFile(const std::string& path, std::string& part) {
  // The pid and this counter keep names distinct across processes and across writes in one
  // process.
  static std::atomic<unsigned> serial{0};
  // Gives up after 16 names that already exist, leaving errno set to EEXIST.
  for (int attempt = 0; attempt < 16; ++attempt) {
    part = path + ".part" + std::to_string(long(::getpid())) + "-" + std::to_string(serial++);
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      // Any error other than EEXIST, such as a missing folder or a refused permission, ends the
      // attempts at once.
      if (errno == EEXIST) continue;
      return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
      const int e = errno;
      ::close(fd);
      ::unlink(part.c_str());
      errno = e;
    }
    return f;
  }
  errno = EEXIST;
  return nullptr;
}
}  // namespace

AsideWrite WriteFileAside(const std::string& path, const std::function<bool(std::FILE*)>& write) {
  AsideWrite r;
  std::string part;
  // errno is cleared so that a failure reporting no cause is recorded as EIO.
  errno = 0;
  std::FILE* f = CreateSideFile(path, part);
  if (!f) {
    r.error = errno ? errno : EIO;
    return r;
  }
  r.created = true;
  errno = 0;
  bool ok = write(f);
  int err = ok ? 0 : errno;
  // fclose flushes the stream, so a late write error still turns success into failure; an earlier
  // write error keeps its own errno.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  // POSIX rename replaces the target in one step, so readers see either the old file or the
  // complete new one.
  if (ok && std::rename(part.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    // On any failure the side file is removed and the target keeps its previous contents.
    std::remove(part.c_str());
    r.error = err ? err : EIO;
  }
  return r;
}

bool ProcessGone(long pid) {
  // This process never counts as gone, so its own side files are kept.
  if (pid <= 0 || pid == long(::getpid())) return false;
  // Signal 0 only probes; only ESRCH counts as gone, and EPERM means a process still exists under
  // another user.
  return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Reads the pid from "<name>.part<pid>-<serial>": "out.bin.part4312-7" gives 4312; at most 9
// digits keep the value within long.
long SideFilePid(const std::string& name) {
  const size_t at = name.rfind(".part");
  // A ".part" at position 0 leaves no target name, so the name is not a side file.
  if (at == std::string::npos || at == 0) return -1;
  const size_t dash = name.find('-', at);
  auto digits = [&name](size_t from, size_t to) {
    return to > from && to - from <= 9 &&
           std::all_of(name.begin() + long(from), name.begin() + long(to), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dash == std::string::npos || !digits(at + 5, dash) || !digits(dash + 1, name.size())) return -1;
  return std::strtol(name.c_str() + at + 5, nullptr, 10);
}

int RemoveDeadSideFiles(const std::string& path) {
  const fs::path target(NormalizePath(path));
  const std::string stem = target.filename().string() + ".part";
  std::vector<fs::path> dead;
  std::error_code ec;
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    // The last ".part" must be the one ending the stem, so for target "a", "a.part1-2.part5-6" (a
    // side file of "a.part1-2") is not taken.
    if (n.size() > stem.size() && n.compare(0, stem.size(), stem) == 0 && n.rfind(".part") == stem.size() - 5 &&
        ProcessGone(SideFilePid(n)))
      dead.push_back(it->path());
  }
  int removed = 0;
  // Paths are gathered first and removed after the iteration, so the folder is not changed while
  // it is being walked.
  for (const fs::path& p : dead) removed += fs::remove(p, ec) ? 1 : 0;
  return removed;
}

// True only when the text and its NUL fit; otherwise the buffer is emptied and a message is
// printed.
bool CopyToBuffer(const std::string& text, char* buf, size_t bufLen, const char* what) {
  if (!buf || bufLen == 0) return false;
  if (text.size() + 1 > bufLen) {
    buf[0] = '\0';
    std::fprintf(stderr, "vorel-host: %s is longer than %zu characters: \"%s\"\n",
                 what ? what : "a text", bufLen - 1, text.c_str());
    return false;
  }
  std::memcpy(buf, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace vorel::host
