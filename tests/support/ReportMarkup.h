#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/html/HtmlTokenizer.h"

namespace corvenna::testing {

// Reads a finished HTML report back as a browser tokenizes it and names the first thing in it
// that the report writer does not write itself: an element or attribute outside its own set, an
// attribute given twice, a link a browser would run, a NUL byte, or a row count other than
// `rows`. Empty when the report holds only its own markup.
class ReportMarkupCheck final : public HtmlTokenSink {
 public:
  static std::string ForeignMarkupIn(std::string_view report, int rows) {
    if (report.find('\0') != std::string_view::npos) return "a NUL byte";
    ReportMarkupCheck check;
    TokenizeHtml(report, check);
    if (check.found_.empty() && check.rows_ != rows)
      return "rows: " + std::to_string(check.rows_) + " of " + std::to_string(rows);
    return check.found_;
  }

  void OnText(std::string_view, TextKind) override {}
  bool OnStartTag(std::string_view name) override {
    tag_ = Lower(name);
    names_.clear();
    if (tag_ == "tr") ++rows_;
    if (!IsOneOf(tag_, {"style", "table", "tr", "td", "a", "br"})) Found("element <" + tag_ + ">");
    return true;
  }
  void OnAttribute(std::string_view name, std::string_view rawValue) override {
    const std::string attribute = Lower(name);
    for (const std::string& seen : names_)
      if (seen == attribute) Found("attribute " + attribute + " twice in <" + tag_ + ">");
    names_.push_back(attribute);
    const bool own = attribute == "target" ||
                     (tag_ == "table" &&
                      IsOneOf(attribute, {"border", "cellspacing", "cellpadding", "width"})) ||
                     (tag_ == "td" && IsOneOf(attribute, {"class", "nowrap"})) ||
                     (tag_ == "a" && attribute == "href");
    if (!own) Found("attribute " + attribute + " in <" + tag_ + ">");
    if (attribute == "target" && rawValue != "_blank") Found("target " + std::string(rawValue));
    if (attribute == "href" && !IsLinkable(rawValue)) Found("href " + std::string(rawValue));
  }
  void OnStartTagEnd(bool) override {}
  void OnEndTag(std::string_view name) override {
    const std::string tag = Lower(name);
    if (!IsOneOf(tag, {"style", "table", "tr", "td", "a"})) Found("end tag </" + tag + ">");
  }

 private:
  static std::string Lower(std::string_view text) {
    std::string out;
    for (const char c : text) out += LowerLetter(c);
    return out;
  }
  static bool IsOneOf(const std::string& name, std::initializer_list<std::string_view> names) {
    for (const std::string_view n : names)
      if (name == n) return true;
    return false;
  }
  // A browser drops leading blanks and control bytes from an address before reading its scheme.
  static bool IsLinkable(std::string_view href) {
    while (!href.empty() && static_cast<unsigned char>(href.front()) <= 32) href.remove_prefix(1);
    const std::string lower = Lower(href.substr(0, 8));
    for (const std::string_view scheme : {"http://", "https://", "ftp://", "mailto:"})
      if (lower.starts_with(scheme)) return true;
    return false;
  }
  void Found(const std::string& what) {
    if (found_.empty()) found_ = what;
  }

  std::string tag_;
  std::vector<std::string> names_;
  int rows_ = 0;
  std::string found_;
};

}  // namespace corvenna::testing
