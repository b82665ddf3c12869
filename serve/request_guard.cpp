/*
 * Decides whether a request may proceed: addressed to this server's loopback host and port, from
 * its own page when an Origin is sent, and carrying the session token. refusal applies the checks
 * in that order and returns the first failing reason.
 */
#include "serve/request_guard.h"

#include <random>

namespace stratova::cli {

std::string randomToken() {
  std::random_device device;
  std::string token;
  constexpr char kDigits[] = "0123456789abcdef";
  for (int word = 0; word < 4; ++word) {
    const uint32_t bits = device();
    // Each call gives 32 bits, written as 8 hex digits from the high nibble down; four words make
    // 32 digits.
    for (int shift = 28; shift >= 0; shift -= 4) token += kDigits[(bits >> shift) & 0xf];
  }
  return token;
}

// Compares in time independent of where the first difference lies.
bool RequestGuard::sameToken(const std::string& given) const {
  if (given.size() != token_.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < given.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ token_[i]);
  return difference == 0;
}

std::string RequestGuard::refusal(const RequestFacts& r) const {
  const std::string port = std::to_string(port_);
  const std::string hosts[] = {"127.0.0.1:" + port, "localhost:" + port};
  if (!r.host || (*r.host != hosts[0] && *r.host != hosts[1]))
    return "the request is not addressed to this server (Host must be 127.0.0.1:" + port + ")";
  if (r.origin && *r.origin != "http://" + hosts[0] && *r.origin != "http://" + hosts[1])
    return "the request comes from another site's page";
  // A header token is used in preference to a query token, so a wrong header token is refused even
  // when the query one matches.
  const std::string* token = r.headerToken ? &*r.headerToken : r.queryToken ? &*r.queryToken : nullptr;
  if (!token || !sameToken(*token))
    return "the request lacks this session's token (open the printed address)";
  return "";
}

}  // namespace stratova::cli
