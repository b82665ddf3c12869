// A request's connection as the web server reads and writes it: first the bytes that have already arrived
// (the head, read by the connection gate), then the socket, where no read or write waits longer than the
// limits allow. Writes never raise SIGPIPE.
#pragma once

#include <httplib.h>

#include <chrono>
#include <optional>

#include "serve/connection_gate.h"

namespace stratova::cli {

class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(Connection& connection, const ConnectionLimits& limits);
  // What is left unread goes back to the connection, for the next request on it.
  ~DeadlineStream() override;

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  using httplib::Stream::write;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return connection_.socket; }

  // Whether a read or a write ran out of time or failed: the connection cannot carry another request.
  bool failed() const { return failed_; }

 private:
  using Clock = std::chrono::steady_clock;
  // Waits until the socket is ready for `events`, at most the I/O timeout and never past `deadline`.
  bool waitFor(short events, Clock::time_point deadline) const;

  Connection& connection_;
  const ConnectionLimits& limits_;
  size_t consumed_ = 0;  // of connection_.bytes
  Clock::time_point readDeadline_;
  std::optional<Clock::time_point> writeDeadline_;  // from the first write on
  bool failed_ = false;
};

}  // namespace stratova::cli
