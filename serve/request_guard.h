// Who may use a preview server: requests carrying its token (in the query or a header), addressed to it by
// its own name (Host) and, when a page sends them, coming from its own page (Origin). Anything else is
// another program or another web page in the same browser, and is refused.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace stratova::cli {

// 128 bits from std::random_device, as 32 hexadecimal digits.
std::string randomToken();

struct RequestFacts {
  std::optional<std::string> queryToken;
  std::optional<std::string> headerToken;
  std::optional<std::string> host;
  std::optional<std::string> origin;
};

class RequestGuard {
 public:
  RequestGuard(std::string token, int port) : token_(std::move(token)), port_(port) {}
  // Empty when the request may go on; otherwise why it is refused.
  std::string refusal(const RequestFacts& request) const;

 private:
  bool sameToken(const std::string& given) const;

  std::string token_;
  int port_;
};

}  // namespace stratova::cli
