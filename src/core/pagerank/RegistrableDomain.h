#pragma once

#include <string>
#include <string_view>

namespace corvenna {

// A host name as the rank store keys it: ASCII letters in lower case, internationalised labels in
// their "xn--" form, no trailing dot. Empty when the name cannot be a domain (blanks, control
// bytes, slashes, or a non-ASCII name that IDNA rejects).
std::string NormalizeHostName(std::string_view host);

// The registrable domain of a normalised host by the Public Suffix List (example.co.uk for
// www.shop.example.co.uk); empty when the host is itself a public suffix or an IP address.
std::string RegistrableDomain(std::string_view host);

// The registrable domain of a page's address as typed in the table (scheme optional, any port,
// blanks around it); empty when the address has no host that can have one.
std::string RankDomainOfUrl(std::string_view url);

}  // namespace corvenna
