/*
 * Serves the answers of a timed run. RunHandler takes the row number out of each request and
 * chooses between a rank, a 404 and the page RunPage builds, while RunList writes the addresses
 * that lead back to it. The handler keeps no state, so an answer depends on the request alone.
 */
#include "RunServer.h"

#include <utility>

#include "Fixtures.h"
#include "support/RowNumber.h"

namespace corvenna::bench {
namespace {

// A short blog page with the link in its last paragraph.
std::string RunPage(int row) {
  std::string page = "<html><head><title>Post " + std::to_string(row) +
                     "</title></head><body>\r\n<ul class=\"nav\">";
  for (int i = 0; i < 20; ++i)
    page += "<li><a href=\"/section" + std::to_string(i) + "/\">Section " + std::to_string(i) +
            "</a></li>";
  page += "</ul>\r\n";
  for (int i = 0; i < 20; ++i)
    page +=
        "<p>Some words about widgets, gardens and the weather, with <a "
        "href=\"http://other.example/p" +
        std::to_string(i) + "\">a link</a> elsewhere.</p>\r\n";
  page += "<p>See <a href=\"" + std::string(kTargetUrl) +
          "\" rel=\"nofollow\">my <b>site</b></a>." + "</p>\r\n</body></html>\r\n";
  return page;
}

}  // namespace

test::Handler RunHandler() {
  return [](const test::Request& request) {
    const int row = test::RowNumberIn(request.target).value_or(0);
    // Tested before the missing-row case, so a rank query without a number still gets an answer,
    // 0. Row 25 gives 25 % 11 = 3.
    if (request.Path() == "/tbr") return test::Action::Ok("Rank_1:0:" + std::to_string(row % 11));
    if (row == 0) return test::Action::Http(404);
    return std::move(test::Action::Ok(RunPage(row))).Delayed(kPageDelay);
  };
}

std::string RunList(const std::string& baseUrl, int rows) {
  std::string list;
  for (int r = 1; r <= rows; ++r) list += baseUrl + "/row" + std::to_string(r) + ".html\r\n";
  return list;
}

}  // namespace corvenna::bench
