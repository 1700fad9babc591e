#pragma once

// Synthetic domain-ranks files in the layout Common Crawl publishes, for the import and lookup
// tests and the benchmarks: gzip, a header line, one reversed domain a line in rank order.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvenna::test {

constexpr const char* kRanksHeader =
    "#harmonicc_pos\t#harmonicc_val\t#pr_pos\t#pr_val\t#host_rev\t#n_hosts\n";
// Releases before the host count was published.
constexpr const char* kOlderRanksHeader =
    "#harmonicc_pos\t#harmonicc_val\t#pr_pos\t#pr_val\t#host_rev\n";

// `domain` written in reading order; the line gets it reversed.
struct RankLine {
  std::string domain;
  std::uint64_t position = 0;
};

inline std::string Reversed(std::string_view domain) {
  std::string out;
  for (std::size_t end = domain.size();;) {
    const std::size_t dot = end == 0 ? std::string_view::npos : domain.rfind('.', end - 1);
    const std::size_t start = dot == std::string_view::npos ? 0 : dot + 1;
    out.append(domain.substr(start, end - start));
    if (start == 0) return out;
    out += '.';
    end = start - 1;
  }
}

// One data line; the values beside the position are made up but written as the published files
// write them ("24993276.0", "0.012750407517909759", "4.481314067744052e-09").
inline void AppendRankLine(std::string& text, std::string_view domain, std::uint64_t position,
                           bool withHostCount = true) {
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "%llu\t%.1f\t%llu\t%.16g\t",
                static_cast<unsigned long long>(position),
                static_cast<double>(25'000'000 - position % 25'000'000),
                static_cast<unsigned long long>(position), 1.7e-2 / static_cast<double>(position));
  text += numbers;
  text += Reversed(domain);
  if (withHostCount) {
    text += '\t';
    text += std::to_string(1 + position % 97);
  }
  text += '\n';
}

inline std::string DomainRanksText(const std::vector<RankLine>& lines, bool withHostCount = true) {
  std::string text = withHostCount ? kRanksHeader : kOlderRanksHeader;
  for (const RankLine& line : lines)
    AppendRankLine(text, line.domain, line.position, withHostCount);
  return text;
}

// The domain at position `i` of a synthetic file: names of everyday lengths (about 14 bytes, as
// registrable domains are) over a few public suffixes, one of them of two labels.
inline std::string SyntheticDomain(std::uint64_t i) {
  static const char* const kSuffixes[] = {"com", "org", "net", "de", "co.uk", "info", "fr"};
  return "site" + std::to_string(i) + "." + kSuffixes[i % 7];
}

inline std::string SyntheticDomainRanks(std::uint64_t count) {
  std::string text = kRanksHeader;
  text.reserve(count * 64);
  for (std::uint64_t i = 1; i <= count; ++i) AppendRankLine(text, SyntheticDomain(i), i);
  return text;
}

inline std::string Gzip(std::string_view text, int level = Z_DEFAULT_COMPRESSION) {
  z_stream zip{};
  if (deflateInit2(&zip, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&zip, static_cast<uLong>(text.size())), '\0');
  zip.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zip.avail_in = static_cast<uInt>(text.size());
  zip.next_out = reinterpret_cast<Bytef*>(out.data());
  zip.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&zip, Z_FINISH);
  out.resize(zip.total_out);
  deflateEnd(&zip);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadBytes(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

}  // namespace corvenna::test
