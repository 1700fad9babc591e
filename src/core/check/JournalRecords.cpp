#include "core/check/JournalRecords.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

namespace corvenna {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kKind = "corvenna-check journal";

Json OutcomeToJson(const RowOutcome& outcome) {
  Json json{{"kind", OutcomeName(outcome.kind)}, {"status", outcome.httpStatus},
            {"reason", outcome.reason},          {"final_url", outcome.finalUrl},
            {"redirects", outcome.redirects},    {"error", outcome.error},
            {"robots", outcome.robots},          {"rel", outcome.rel},
            {"checked_at", outcome.checkedAt},   {"fetch_ms", outcome.fetchMillis},
            {"attempts", outcome.attempts},      {"anchor_cut", outcome.anchorCut}};
  // Only a page that links says so. Each link is three texts in a row, so that the record nests
  // no deeper than it did.
  if (outcome.linkCount > 0) {
    Json links = Json::array();
    for (const PageLink& link : outcome.links) {
      links.push_back(link.href);
      links.push_back(link.anchorText);
      links.push_back(link.rel);
    }
    json["links"] = std::move(links);
    json["link_count"] = outcome.linkCount;
  }
  // Only a page search engines leave out says so: most records stay as short as they were.
  if (!outcome.indexable) {
    json["index_reason"] = outcome.indexReason;
    json["canonical_url"] = outcome.canonicalUrl;
    json["robots_txt_rule"] = outcome.robotsRule;
  }
  // Only rows the browser looked at say so.
  if (outcome.rendered) json["rendered"] = true;
  if (!outcome.renderFailed.empty()) json["render_failed"] = outcome.renderFailed;
  return json;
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
  // Journals written before the anchor text had a bound do not say.
  outcome.anchorCut = json.contains("anchor_cut") && json.at("anchor_cut").get<bool>();
  // Journals written before the links were kept have none.
  if (json.contains("link_count")) {
    // A cut triple or a text that is not one throws: the line is damaged.
    const Json& links = json.at("links");
    for (std::size_t i = 0; i < links.size(); i += 3) {
      outcome.links.push_back(PageLink{links.at(i).get<std::string>(),
                                       links.at(i + 1).get<std::string>(),
                                       links.at(i + 2).get<std::string>()});
    }
    outcome.linkCount = json.at("link_count").get<std::size_t>();
  }
  if (json.contains("index_reason")) {
    outcome.indexable = false;
    outcome.indexReason = json.at("index_reason").get<std::string>();
    outcome.canonicalUrl = json.at("canonical_url").get<std::string>();
    outcome.robotsRule = json.value("robots_txt_rule", std::string());
  }
  // Journals written before the browser's look do not say.
  outcome.rendered = json.value("rendered", false);
  outcome.renderFailed = json.value("render_failed", std::string());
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

// Builds the record as the library's own reader does, but gives up at the first array or map
// nested deeper than a record's: the library's reader recurses once a level, so a line of
// thousands of nested arrays would otherwise run the stack out.
class BoundedBuilder final {
 public:
  using Dom = nlohmann::detail::json_sax_dom_parser<Json>;
  explicit BoundedBuilder(Json& result) : dom_(result, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return dom_.number_float(value, text);
  }
  bool string(Json::string_t& value) { return dom_.string(value); }
  bool binary(Json::binary_t& value) { return dom_.binary(value); }
  bool start_object(std::size_t size) {
    return ++depth_ <= JournalReader::kMaxNesting && dom_.start_object(size);
  }
  bool key(Json::string_t& value) { return dom_.key(value); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t size) {
    return ++depth_ <= JournalReader::kMaxNesting && dom_.start_array(size);
  }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

 private:
  Dom dom_;
  int depth_ = 0;
};

std::optional<Json> ParseLine(std::string_view line) {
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
  Json json;
  BoundedBuilder builder(json);
  try {
    if (!Json::sax_parse(cbor, &builder, Json::input_format_t::cbor, true)) return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  if (json.is_discarded()) return std::nullopt;
  return json;
}

}  // namespace

std::string JournalHeadLine(const std::string& fingerprint) {
  return Line(Json{{"journal", kKind}, {"run", fingerprint}});
}

std::string JournalRowLine(const RowResult& result) {
  return Line(Json{{"row", result.row},
                   {"pagerank", Bytes(result.pageRank)},
                   {"link", Bytes(result.linkCell)},
                   {"backlink", Bytes(result.backlink)},
                   {"do_follow", Bytes(result.doFollow)},
                   {"outcome", OutcomeToJson(result.outcome)}});
}

JournalReader::JournalReader(std::string fingerprint, int rows)
    : fingerprint_(std::move(fingerprint)),
      slots_(static_cast<std::size_t>(std::max(rows, 0)), -1) {}

void JournalReader::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!overlong_ && line_.size() + piece.size() > kMaxLineBytes) {
      overlong_ = true;
      line_ = std::string();
    }
    if (!overlong_) line_.append(piece);
    if (end == std::string_view::npos) {
      endsLine_ = false;
      return;
    }
    if (!overlong_) TakeLine(line_);
    // A line too long to be a record is still a line: the first one makes the file no journal.
    if (overlong_) first_ = false;
    overlong_ = false;
    line_.clear();
    endsLine_ = true;
    bytes.remove_prefix(end + 1);
  }
}

void JournalReader::TakeLine(std::string_view line) {
  const std::optional<Json> json = ParseLine(line);
  if (first_) {
    first_ = false;
    journal_ = json && json->is_object() && json->value("journal", Json()) == kKind;
    thisRun_ = journal_ && json->value("run", Json()) == fingerprint_;
    return;
  }
  if (!thisRun_ || !json || !json->is_object()) return;
  try {
    RowResult row;
    row.row = json->at("row").get<int>();
    if (row.row < 1 || row.row > static_cast<int>(slots_.size())) return;
    row.checked = true;
    row.pageRank = FromBinary(json->at("pagerank"));
    row.linkCell = FromBinary(json->at("link"));
    row.backlink = FromBinary(json->at("backlink"));
    row.doFollow = FromBinary(json->at("do_follow"));
    row.outcome = OutcomeFromJson(json->at("outcome"));
    int& slot = slots_[static_cast<std::size_t>(row.row - 1)];
    if (slot < 0) {
      slot = static_cast<int>(rows_.size());
      rows_.push_back(std::move(row));
    } else {
      rows_[static_cast<std::size_t>(slot)] = std::move(row);
    }
  } catch (const Json::exception&) {
    // A damaged line: its row is checked again.
  }
}

std::vector<RowResult> JournalReader::FinishedRows() const {
  std::vector<RowResult> finished;
  finished.reserve(rows_.size());
  for (const int slot : slots_)
    if (slot >= 0) finished.push_back(rows_[static_cast<std::size_t>(slot)]);
  return finished;
}

}  // namespace corvenna
