#include "commit_record.h"

#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>

#include "files/file_path.h"

namespace brindlevar::detail {
namespace {

constexpr const char kHeader[] = "brindlevar commit record 1\n";
constexpr const char kEndMark[] = "end";

void Put(std::string& out, const std::string& field) {
  out += field;
  out += '\0';
}

void Put(std::string& out, std::uint64_t number) { Put(out, std::to_string(number)); }

// Reads the fields Put wrote, in order; any field missing or malformed
// spoils the whole record.
class FieldReader {
 public:
  explicit FieldReader(const std::string& bytes, std::size_t start) : bytes_(bytes), at_(start) {}

  bool Text(std::string& field) {
    const std::size_t end = bytes_.find('\0', at_);
    if (end == std::string::npos) return false;
    field = bytes_.substr(at_, end - at_);
    at_ = end + 1;
    return true;
  }
  bool Number(std::uint64_t& number) {
    std::string field;
    if (!Text(field) || field.empty()) return false;
    const char* last = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), last, number);
    return ec == std::errc() && ptr == last;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const std::string& bytes_;
  std::size_t at_;
};

// "<pid>-<n>" closing a name: the pid, if the rest is digits.
std::optional<pid_t> OwnerSuffix(const std::string& name, std::size_t start) {
  const std::size_t dash = name.find('-', start);
  if (dash == std::string::npos || dash == start || dash + 1 == name.size()) return std::nullopt;
  for (std::size_t i = start; i < name.size(); ++i) {
    if (i != dash && (name[i] < '0' || name[i] > '9')) return std::nullopt;
  }
  pid_t pid = 0;
  const auto [ptr, ec] = std::from_chars(name.data() + start, name.data() + dash, pid);
  if (ec != std::errc() || ptr != name.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

// A counter that starts where nobody can guess: names made from it cannot be
// taken in advance by someone who knows the process id (in a PID namespace
// the tool may well be process 1).
std::uint64_t RandomStart() {
  std::uint32_t start = 0;
  if (getrandom(&start, sizeof start, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof start)) {
    start = static_cast<std::uint32_t>(getpid()) * 2654435761u;
  }
  return start;
}

std::string NextSuffix(std::atomic<std::uint64_t>& counter) {
  return std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

}  // namespace

std::string NewRecordName() {
  static std::atomic<std::uint64_t> counter{RandomStart()};
  return kRecordPrefix + NextSuffix(counter);
}

std::string EncodeRecord(const CommitRecord& record) {
  std::string out = kHeader;
  Put(out, record.folders.size());
  for (const RecordFolder& folder : record.folders) {
    Put(out, folder.path);
    Put(out, folder.device);
    Put(out, folder.inode);
  }
  Put(out, record.entries.size());
  for (const RecordEntry& entry : record.entries) {
    Put(out, entry.folder);
    Put(out, entry.finalName);
    Put(out, entry.tempName);
    Put(out, entry.backupName);
    Put(out, entry.tempDevice);
    Put(out, entry.tempInode);
  }
  Put(out, kEndMark);
  return out;
}

namespace {

// A name inside its folder: no path, no way out of it.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

std::optional<CommitRecord> DecodeRecord(const std::string& bytes, pid_t owner) {
  const std::string header = kHeader;
  if (bytes.compare(0, header.size(), header) != 0) return std::nullopt;
  FieldReader in(bytes, header.size());
  CommitRecord record;
  std::uint64_t count = 0;
  // Counts are checked against what the bytes could hold before anything
  // is reserved: a damaged count must not ask for memory.
  if (!in.Number(count) || count > bytes.size()) return std::nullopt;
  for (std::uint64_t i = 0; i < count; ++i) {
    RecordFolder& folder = record.folders.emplace_back();
    if (!in.Text(folder.path) || !in.Number(folder.device) || !in.Number(folder.inode)) {
      return std::nullopt;
    }
  }
  if (!in.Number(count) || count > bytes.size()) return std::nullopt;
  for (std::uint64_t i = 0; i < count; ++i) {
    RecordEntry& entry = record.entries.emplace_back();
    std::uint64_t folder = 0;
    if (!in.Number(folder) || folder >= record.folders.size() || !in.Text(entry.finalName) ||
        !in.Text(entry.tempName) || !in.Text(entry.backupName) || !in.Number(entry.tempDevice) ||
        !in.Number(entry.tempInode)) {
      return std::nullopt;
    }
    entry.folder = static_cast<std::size_t>(folder);
    if (!PlainName(entry.finalName) || !PlainName(entry.tempName) ||
        HiddenFileOwner(entry.tempName) != owner ||
        (!entry.backupName.empty() &&
         (!PlainName(entry.backupName) || HiddenFileOwner(entry.backupName) != owner))) {
      return std::nullopt;
    }
  }
  std::string end;
  if (!in.Text(end) || end != kEndMark || !in.AtEnd()) return std::nullopt;
  return record;
}

std::optional<pid_t> RecordOwner(const std::string& fileName) {
  const std::string prefix = kRecordPrefix;
  if (fileName.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return OwnerSuffix(fileName, prefix.size());
}

namespace {

std::optional<pid_t> MarkedOwner(const std::string& fileName, const std::string& mark) {
  if (fileName.empty() || fileName[0] != '.') return std::nullopt;
  const std::size_t at = fileName.rfind(mark);
  if (at == std::string::npos || at == 0) return std::nullopt;
  return OwnerSuffix(fileName, at + mark.size());
}

}  // namespace

std::optional<pid_t> HiddenFileOwner(const std::string& fileName) {
  if (const std::optional<pid_t> pid = MarkedOwner(fileName, kTemporaryMark)) return pid;
  return MarkedOwner(fileName, kBackupMark);
}

std::optional<pid_t> TemporaryOwner(const std::string& fileName) {
  return MarkedOwner(fileName, kTemporaryMark);
}

std::string HiddenNameBeside(const std::string& path, const char* mark) {
  static std::atomic<std::uint64_t> counter{RandomStart()};
  const std::string folder = FolderOfFile(path);
  const std::string suffix = mark + NextSuffix(counter);
  std::string name = path.substr(folder.size());
  const long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  const std::size_t nameMax = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
  // The process id and counter alone keep a shortened name unique; the part
  // of NAME that is left only tells a reader whose temporary it is.
  if (1 + name.size() + suffix.size() > nameMax && nameMax > 1 + suffix.size()) {
    name.resize(nameMax - 1 - suffix.size());
  }
  return folder + "." + name + suffix;
}

bool ProcessIsGone(pid_t pid) {
  if (pid == getpid()) return false;
  return kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace brindlevar::detail
