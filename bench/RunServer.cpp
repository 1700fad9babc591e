#include "RunServer.h"

#include <utility>

#include "Fixtures.h"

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

int RowOf(const std::string& target) {
  const std::size_t at = target.find("row");
  if (at == std::string::npos) return 0;
  int row = 0;
  for (std::size_t i = at + 3; i < target.size() && target[i] >= '0' && target[i] <= '9'; ++i)
    row = row * 10 + (target[i] - '0');
  return row;
}

}  // namespace

test::Handler RunHandler() {
  return [](const test::Request& request) {
    const int row = RowOf(request.target);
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
