/*
 * Turns a ranks file, local or downloaded, into an installed store. The source is handled in
 * pieces: ReadFile or Download passes each one to Intake, which feeds the reader and then reports
 * progress, and the reader's answer travels back to stop the input early. The reader is
 * constructed over the builder that is installed at the end. Installing comes last, so an
 * exception during input leaves before the store's path is touched.
 */
#include "core/pagerank/RankImport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "core/net/PageFetcher.h"
#include "core/net/StreamFetcher.h"
#include "core/pagerank/DomainRanksReader.h"
#include "core/text/TextHelpers.h"

namespace corvenna {
namespace {

constexpr std::size_t kReadBytes = 1u << 20;

bool IsAddress(const std::string& source) {
  const std::string scheme = LowerAscii(std::string_view(source).substr(0, 8));
  return scheme.starts_with("http://") || scheme.starts_with("https://");
}

// The last part of a path or of an address's path: the published files' names say the release.
std::string SourceName(const std::string& source, bool address) {
  std::string path = source;
  if (address) path = path.substr(0, path.find_first_of("?#"));
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Feeds the reader and tells the caller how far it got.
class Intake final {
 public:
  Intake(DomainRanksReader& reader, const RankImportOptions& options)
      : reader_(reader), options_(options) {
    progress_.keep = options.keep;
  }

  void SetTotal(std::uint64_t bytes) { progress_.bytesTotal = bytes; }
  // False once the reader needs no more.
  bool Take(std::string_view piece) {
    progress_.bytesRead += piece.size();
    // Feeding comes before Report, so the line count sent out already includes this piece.
    const bool more = reader_.Feed(piece.data(), piece.size());
    Report();
    return more;
  }
  // After the reader's last lines.
  void Finish() {
    reader_.Finish();
    Report();
  }

 private:
  void Report() {
    progress_.lines = reader_.Lines();
    if (options_.progress) options_.progress(progress_);
  }

  DomainRanksReader& reader_;
  const RankImportOptions& options_;
  RankImportProgress progress_;
};

void ReadFile(const std::string& path, Intake& intake, RankRelease& release,
              const std::atomic<bool>* cancel) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw RankImportError("cannot open " + path + ": " + std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  // A folder can be opened read-only too, so the kind is checked before st_size is used as the
  // total.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    throw RankImportError(path + " is not a file");
  }
  intake.SetTotal(static_cast<std::uint64_t>(info.st_size));
  release.sourceTime = info.st_mtime;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<char> buffer(kReadBytes);
  while (true) {
    // Looked at once per read, so a cancel waits for at most one buffer to be processed.
    if (cancel != nullptr && cancel->load()) throw RankImportError("cancelled");
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw RankImportError("cannot read " + path + ": " + std::strerror(errno));
    if (got == 0 || !intake.Take(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
      return;
    }
  }
}

void Download(const std::string& url, Intake& intake, RankRelease& release,
              const FetchSettings& settings) {
  try {
    FetchStream(url, settings, [&](std::string_view piece, const StreamInfo& info) {
      // The length and date arrive along with the pieces, so both are set again on each call; with
      // no piece they stay 0.
      intake.SetTotal(info.length);
      release.sourceTime = info.lastModified;
      return intake.Take(piece);
    });
  } catch (const FetchError& error) {
    throw RankImportError("cannot download " + url + ": " + error.what());
  }
}

}  // namespace

RankImportSummary ImportRanks(const std::string& source, const std::string& storePath,
                              const RankImportOptions& options) {
  RankStoreBuilder builder;
  DomainRanksReader reader(options.keep, builder);
  Intake intake(reader, options);
  RankImportSummary summary;
  const bool address = IsAddress(source);
  summary.release.sourceName = SourceName(source, address);
  if (address) {
    Download(source, intake, summary.release, options.fetch);
  } else {
    ReadFile(source, intake, summary.release, options.fetch.cancel);
  }
  // Must precede the two counts below, so that lines handled while finishing are included.
  intake.Finish();
  summary.lines = reader.Lines();
  summary.skipped = reader.Skipped();
  summary.release.importTime = static_cast<std::int64_t>(std::time(nullptr));
  summary.store = InstallRankStore(builder, storePath, summary.release);
  return summary;
}

}  // namespace corvenna
