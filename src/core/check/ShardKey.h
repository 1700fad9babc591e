#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvenna {

// What decides a backlink page's shard: its host's registrable domain by the Public Suffix List
// (example.co.uk for www.shop.example.co.uk), so that every host of one site is checked by one
// machine and the per-host bound holds across all of them. A host with no registrable domain (an
// IP address, a public suffix itself) is its own key; an address with no host at all is keyed by
// its trimmed text.
std::string ShardKeyOfUrl(std::string_view url);

// The shard of a key among `count`: the upper 32 bits of the key's FNV-1a 64 hash, modulo count.
// The upper bits depend on every byte of the key; the lower ones only on the bytes' lower bits.
int ShardOfKey(std::string_view key, int count);

}  // namespace corvenna
