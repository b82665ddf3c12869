/*
 * Serves httplib a connection whose head may already sit in connection_.bytes. Reads first hand
 * out those buffered bytes from consumed_ onward, then poll and recv the socket without blocking.
 * Each wait is capped by the I/O timeout and by a deadline: for reads it is fixed at construction,
 * and for writes it is set at the first write. Once a read or write fails, failed_ makes every
 * later call return -1 straight away. The destructor drops only the consumed prefix.
 */
#include "serve/deadline_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace stratova::cli {

namespace {

// For a family other than IPv4 or IPv6, ip becomes "" and port is left unchanged.
void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

}  // namespace

DeadlineStream::DeadlineStream(Connection& connection, const ConnectionLimits& limits)
    : connection_(connection), limits_(limits), readDeadline_(Clock::now() + limits.transferTime) {}

DeadlineStream::~DeadlineStream() {
  // Socket reads go straight into the caller's buffer, so only the buffered head is trimmed here,
  // leaving any pipelined bytes at the front.
  connection_.bytes.erase(0, consumed_);
}

bool DeadlineStream::waitFor(short events, Clock::time_point deadline) const {
  const Clock::time_point until = std::min(deadline, Clock::now() + limits_.ioTimeout);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left < 0) return false;
    pollfd fd{connection_.socket, events, 0};
    // The extra millisecond stops truncation to milliseconds from waking poll just before `until`.
    // A timeout (0) or EINTR loops, and `left` is recomputed so the wait cannot run past `until`.
    const int ready = ::poll(&fd, 1, static_cast<int>(left) + 1);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool DeadlineStream::is_readable() const {
  // Buffered bytes count as readable without touching the socket.
  return consumed_ < connection_.bytes.size() || waitFor(POLLIN, readDeadline_);
}

bool DeadlineStream::is_writable() const {
  return waitFor(POLLOUT, writeDeadline_.value_or(Clock::now() + limits_.transferTime));
}

ssize_t DeadlineStream::read(char* ptr, size_t size) {
  if (consumed_ < connection_.bytes.size()) {
    const size_t n = std::min(size, connection_.bytes.size() - consumed_);
    std::memcpy(ptr, connection_.bytes.data() + consumed_, n);
    consumed_ += n;
    return static_cast<ssize_t>(n);
  }
  for (;;) {
    // A recv of 0, the peer closing, is returned as 0 rather than marked as failure.
    if (failed_ || !waitFor(POLLIN, readDeadline_)) break;
    const ssize_t n = ::recv(connection_.socket, ptr, size, MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
  }
  failed_ = true;
  return -1;
}

ssize_t DeadlineStream::write(const char* ptr, size_t size) {
  if (!writeDeadline_) writeDeadline_ = Clock::now() + limits_.transferTime;
  size_t sent = 0;
  while (sent < size && !failed_) {
    if (!waitFor(POLLOUT, *writeDeadline_)) break;
    const ssize_t n = ::send(connection_.socket, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      break;
    }
  }
  // A partial send counts as failure, so the caller never sees a short count.
  if (sent == size) return static_cast<ssize_t>(size);
  failed_ = true;
  return -1;
}

void DeadlineStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(connection_.socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    addressOf(address, ip, port);
}

void DeadlineStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(connection_.socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    addressOf(address, ip, port);
}

}  // namespace stratova::cli
