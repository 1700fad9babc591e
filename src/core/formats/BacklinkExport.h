#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvenna {

// The backlink lists people already have: the links exports of Google Search Console, Ahrefs,
// Semrush and Majestic, a spreadsheet whose first column holds the pages, or one address a line.

// One link as an export lists it, with what the export says about it.
struct ExportedLink {
  std::string backlinkUrl;
  std::string targetUrl;              // empty when the export names no target
  std::optional<std::string> anchor;  // as the export spells it; none when it names no anchor
  std::optional<bool> nofollow;       // nofollow, ugc or sponsored; none when it does not say
  std::string firstSeen;
  std::string lastSeen;
  // The export says the page links to the target: a known export does, a first column does not.
  bool claimed = false;
};

struct BacklinkList {
  enum class Kind {
    Plain,        // one address a line: plainText
    Export,       // a recognised export: links, with their claims
    FirstColumn,  // an unknown header over a first column of addresses: links, without claims
    Refused,      // a delimited file whose first column is not addresses: note says so
  };
  Kind kind = Kind::Plain;
  std::string plainText;  // UTF-8, without a byte-order mark
  std::vector<ExportedLink> links;
  std::string source;  // "Ahrefs": whose export it is, for the user
  std::string note;    // what to tell the user about how the file was read, or why it was not
};

// Reads a list's bytes: UTF-8 (a byte-order mark or none) or UTF-16LE/BE with a byte-order mark.
// A file is an export when its first line is a recognised header; header names are compared
// without case, blanks or punctuation.
BacklinkList ReadBacklinkList(std::string_view bytes);

// A header name reduced to its letters and digits, lower-cased: "Referring page URL" and
// "referring_page_url" both give "referringpageurl".
std::string HeaderKey(std::string_view name);

}  // namespace corvenna
