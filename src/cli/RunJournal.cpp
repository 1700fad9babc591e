#include "cli/RunJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "engine/ByteText.h"
#include "engine/FileStore.h"

namespace corvenna {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kKind = "corvenna-check journal";

Json OutcomeToJson(const RowOutcome& outcome) {
  return Json{{"kind", OutcomeName(outcome.kind)}, {"status", outcome.httpStatus},
              {"reason", outcome.reason},          {"final_url", outcome.finalUrl},
              {"redirects", outcome.redirects},    {"error", outcome.error},
              {"robots", outcome.robots},          {"rel", outcome.rel},
              {"checked_at", outcome.checkedAt},   {"fetch_ms", outcome.fetchMillis},
              {"attempts", outcome.attempts}};
}

RowOutcome OutcomeFromJson(const Json& json) {
  RowOutcome outcome;
  outcome.kind = OutcomeFromName(json.at("kind").get<std::string>()).value_or(Outcome::NotChecked);
  outcome.httpStatus = json.at("status").get<long>();
  outcome.reason = json.at("reason").get<std::string>();
  outcome.finalUrl = json.at("final_url").get<std::string>();
  outcome.redirects = json.at("redirects").get<int>();
  outcome.error = json.at("error").get<std::string>();
  outcome.robots = json.at("robots").get<std::string>();
  outcome.rel = json.at("rel").get<std::string>();
  outcome.checkedAt = json.at("checked_at").get<std::string>();
  outcome.fetchMillis = json.at("fetch_ms").get<long long>();
  outcome.attempts = json.at("attempts").get<int>();
  return outcome;
}

// Cell bytes go in as they are: JSON strings hold any byte but those that are not UTF-8, which
// the binary form keeps.
Json Bytes(const std::string& text) {
  return Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string FromBinary(const Json& json) {
  const auto& bytes = json.get_binary();
  return std::string(bytes.begin(), bytes.end());
}

std::string Line(const Json& json) {
  // CBOR keeps every byte of a cell; as hexadecimal it is one line of plain text.
  const std::vector<std::uint8_t> cbor = Json::to_cbor(json);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line;
  line.reserve(2 * cbor.size() + 1);
  for (const std::uint8_t byte : cbor) {
    line += kHex[byte >> 4];
    line += kHex[byte & 15];
  }
  line += '\n';
  return line;
}

std::optional<Json> ParseLine(const std::string& line) {
  if (line.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> cbor;
  cbor.reserve(line.size() / 2);
  const auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < line.size(); i += 2) {
    const int high = value(line[i]);
    const int low = value(line[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    cbor.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  Json json = Json::from_cbor(cbor, true, false);
  if (json.is_discarded()) return std::nullopt;
  return json;
}

QString SystemError(const QString& what, const QString& path) {
  return QStringLiteral("%1 \"%2\": %3")
      .arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

RunJournal::~RunJournal() {
  if (fd_ >= 0) ::close(fd_);
}

QString RunJournal::PathBeside(const QString& output) {
  return output + QStringLiteral(".journal");
}

std::string RunJournal::Fingerprint(const std::vector<RowJob>& jobs) {
  // FNV-1a over every address and target, each ended by a zero byte.
  std::uint64_t hash = 1469598103934665603ULL;
  const auto add = [&hash](const std::string& text) {
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    hash = (hash ^ 0U) * 1099511628211ULL;
  };
  for (const RowJob& job : jobs) {
    add(std::to_string(job.row));
    add(job.backlinkUrl);
    add(job.targetUrl);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%016llx-%zu", static_cast<unsigned long long>(hash),
                jobs.size());
  return text;
}

QString RunJournal::Begin(const QString& path, const std::string& fingerprint) {
  path_ = path;
  const QByteArray name = QFile::encodeName(path);
  fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) return SystemError(QStringLiteral("Cannot write the journal"), path);
  const std::string head = Line(Json{{"journal", kKind}, {"run", fingerprint}});
  if (::write(fd_, head.data(), head.size()) != static_cast<ssize_t>(head.size()))
    return SystemError(QStringLiteral("Cannot write the journal"), path);
  return {};
}

QString RunJournal::Resume(const QString& path, const std::string& fingerprint,
                           std::vector<RowResult>& finished) {
  std::string bytes;
  try {
    bytes = ReadFileBytes(path);
  } catch (const std::exception& error) {
    return QStringLiteral("Cannot resume: ") + FromBytes(error.what());
  }
  std::size_t start = 0;
  bool first = true;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    // A line cut short by a kill has no line break: it is dropped, its row checked again.
    if (end == std::string::npos) break;
    const auto json = ParseLine(bytes.substr(start, end - start));
    start = end + 1;
    if (first) {
      first = false;
      if (!json || !json->contains("run") || (*json)["run"] != fingerprint)
        return QStringLiteral("Cannot resume: \"%1\" is the journal of another run").arg(path);
      continue;
    }
    if (!json) continue;
    try {
      RowResult row;
      row.row = json->at("row").get<int>();
      row.checked = true;
      row.pageRank = FromBinary(json->at("pagerank"));
      row.linkCell = FromBinary(json->at("link"));
      row.backlink = FromBinary(json->at("backlink"));
      row.doFollow = FromBinary(json->at("do_follow"));
      row.outcome = OutcomeFromJson(json->at("outcome"));
      finished.push_back(std::move(row));
    } catch (const Json::exception&) {
      // A damaged line: its row is checked again.
    }
  }
  if (first) return QStringLiteral("Cannot resume: \"%1\" is not a journal").arg(path);
  path_ = path;
  const QByteArray name = QFile::encodeName(path);
  fd_ = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd_ < 0) return SystemError(QStringLiteral("Cannot write the journal"), path);
  // A line the kill cut short is ended, so that the next one stands on its own.
  if (!bytes.empty() && bytes.back() != '\n') {
    [[maybe_unused]] const ssize_t written = ::write(fd_, "\n", 1);
  }
  return {};
}

void RunJournal::Append(const RowResult& result) {
  if (fd_ < 0 || !result.checked) return;
  const std::string line = Line(Json{{"row", result.row},
                                     {"pagerank", Bytes(result.pageRank)},
                                     {"link", Bytes(result.linkCell)},
                                     {"backlink", Bytes(result.backlink)},
                                     {"do_follow", Bytes(result.doFollow)},
                                     {"outcome", OutcomeToJson(result.outcome)}});
  // One write a line: O_APPEND puts it whole at the end.
  [[maybe_unused]] const ssize_t written = ::write(fd_, line.data(), line.size());
}

void RunJournal::Remove() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.isEmpty()) QFile::remove(path_);
}

}  // namespace corvenna
