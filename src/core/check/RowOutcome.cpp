/*
 * Gives outcomes their wording: a fixed name for tools, a label for people, a short note for one
 * row and a summary for many. The wording comes from one table, and PageWasRead marks the two
 * outcomes that are a verdict about the link itself.
 */
#include "core/check/RowOutcome.h"

#include <array>
#include <utility>

namespace corvenna {
namespace {

struct OutcomeWords {
  Outcome outcome;
  std::string_view name;
  std::string_view label;
};

// WordsOf indexes this table by the enum's value, so the entries must keep the order of Outcome,
// and a new outcome goes in at the same position in both.
constexpr std::array<OutcomeWords, 11> kWords = {{
    {Outcome::Linked, "linked", "linked"},
    {Outcome::LinkMissing, "link-missing", "link missing"},
    {Outcome::PageGone, "page-gone", "page gone"},
    {Outcome::Blocked, "blocked", "blocked"},
    {Outcome::ServerError, "server-error", "server error"},
    {Outcome::Unreachable, "unreachable", "unreachable"},
    {Outcome::RedirectProblem, "redirect-problem", "redirect problem"},
    {Outcome::NotHtml, "not-html", "not a page"},
    {Outcome::TooLarge, "too-large", "too large"},
    {Outcome::InvalidUrl, "invalid-url", "invalid URL"},
    {Outcome::NotChecked, "not-checked", "not checked"},
}};

const OutcomeWords& WordsOf(Outcome outcome) {
  return kWords[static_cast<std::size_t>(outcome)];
}

}  // namespace

std::string_view OutcomeName(Outcome outcome) {
  return WordsOf(outcome).name;
}

std::string_view OutcomeLabel(Outcome outcome) {
  return WordsOf(outcome).label;
}

std::optional<Outcome> OutcomeFromName(std::string_view name) {
  for (const OutcomeWords& words : kWords)
    if (words.name == name) return words.outcome;
  return std::nullopt;
}

bool PageWasRead(Outcome outcome) {
  return outcome == Outcome::Linked || outcome == Outcome::LinkMissing;
}

std::string OutcomeCountsText(const std::map<Outcome, int>& counts) {
  std::string text;
  for (const auto& [outcome, count] : counts) {
    if (count == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(count) + " " + std::string(OutcomeLabel(outcome));
  }
  return text.empty() ? "nothing checked" : text;
}

std::string OutcomeNote(const RowOutcome& outcome) {
  std::string note;
  // The status is shown where it helps explain why no page was read: 404 with PageGone gives "404
  // page gone". A linked row, or a file that is not a page, shows its label alone even when the
  // status was 200.
  if (outcome.httpStatus != 0 && !PageWasRead(outcome.kind) && outcome.kind != Outcome::NotHtml)
    note = std::to_string(outcome.httpStatus) + " ";
  note += OutcomeLabel(outcome.kind);
  // Error text is added only when no answer came, so status 0 with "connection refused" gives
  // "unreachable: connection refused".
  if (!outcome.error.empty() && outcome.httpStatus == 0) note += ": " + outcome.error;
  return note;
}

}  // namespace corvenna
