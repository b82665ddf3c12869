/*
 * Holds connections until a whole, admitted request head has arrived, then hands them to workers.
 * add puts a socket in arrivals_; the poller thread moves arrivals into its own waiting list,
 * reads them with poll, and consider either refuses a connection or pushes it onto queue_. A
 * worker pops it, runs answer_, and puts a connection that may continue back into arrivals_.
 * mutex_ guards arrivals_, queue_, answering_ and stopping_, while open_ counts every socket the
 * gate owns. wakeFd_ interrupts the poller's wait whenever arrivals_ or stopping_ changes.
 */
#include "serve/connection_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

namespace stratova::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Phrases for the statuses the gate sends itself; any other status from admit_ gets "Error".
const char* reasonPhrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 408:
      return "Request Timeout";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "Error";
  }
}

int millisecondsUntil(Clock::time_point when, Clock::time_point now) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count();
  // duration_cast truncates, so 4.7 ms left gives 4, and the +1 makes it 5 so poll does not wake
  // before the deadline; a passed deadline gives 0, and the wait is capped at 60 s.
  return static_cast<int>(std::clamp<long long>(left + 1, 0, 60'000));
}

}  // namespace

ConnectionGate::ConnectionGate(const ConnectionLimits& limits, Admit admit, Answer answer)
    : limits_(limits), admit_(std::move(admit)), answer_(std::move(answer)) {
  // Non-blocking, so neither wake's write nor the poller's draining read can block.
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  // If a thread fails to start, stop joins those already running before rethrowing, because a
  // constructor that throws runs no destructor and a joinable std::thread would terminate.
  try {
    poller_ = std::thread([this] { pollLoop(); });
    for (int i = 0; i < std::max(limits.workers, 1); ++i) workers_.emplace_back([this] { workLoop(); });
  } catch (...) {
    stop();
    throw;
  }
}

ConnectionGate::~ConnectionGate() {
  // Threads are joined before wakeFd_ closes, so none writes to a closed descriptor.
  stop();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void ConnectionGate::add(int socket) {
  ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
  // Counted before queuing, so the decrement in close balances even when the socket is closed
  // straight away.
  ++open_;
  {
    const std::lock_guard lock(mutex_);
    if (!stopping_) {
      arrivals_.push_back({socket, {}, 0, 0});
      socket = -1;
    }
  }
  // Once stopping has begun, the socket is not queued and is closed here, outside the lock.
  if (socket >= 0) {
    Connection late{socket, {}, 0, 0};
    close(late);
  }
  wake();
}

void ConnectionGate::stop() {
  // A second call finds the poller no longer joinable and workers_ and both lists empty, so it
  // does nothing more.
  const std::lock_guard once(stopMutex_);
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    // A worker waiting for a body or a slow reader gives up at once.
    for (const int socket : answering_) ::shutdown(socket, SHUT_RDWR);
  }
  ready_.notify_all();
  wake();
  if (poller_.joinable()) poller_.join();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  // With every thread joined, this closes connections still queued or just returned by workers.
  const std::lock_guard lock(mutex_);
  for (Connection& c : queue_) close(c);
  queue_.clear();
  for (Connection& c : arrivals_) close(c);
  arrivals_.clear();
}

void ConnectionGate::wake() {
  const uint64_t one = 1;
  if (wakeFd_ >= 0) [[maybe_unused]]
    const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void ConnectionGate::close(Connection& c) {
  // Because the socket is set to -1, a repeated close decrements open_ only once.
  if (c.socket < 0) return;
  ::close(c.socket);
  c.socket = -1;
  --open_;
}

// A short answer written as far as the socket takes it at once, then the connection closed: the client
// is sending what will not be read, or nothing.
void ConnectionGate::refuse(Connection& c, int status, const std::string& error) {
  const std::string body = nlohmann::json{{"error", error}}.dump();
  const std::string answer =
      "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; shutdown then sends the end
  // of the stream after the answer.
  [[maybe_unused]] const ssize_t sent = ::send(c.socket, answer.data(), answer.size(), MSG_NOSIGNAL);
  ::shutdown(c.socket, SHUT_WR);
  close(c);
}

void ConnectionGate::takeArrivals(std::vector<Waiting>& waiting) {
  std::vector<Connection> arrived;
  {
    const std::lock_guard lock(mutex_);
    // The list is taken whole under the lock and handled without holding it.
    arrived.swap(arrivals_);
  }
  const Clock::time_point now = Clock::now();
  for (Connection& c : arrived) {
    // Too many open: the connection that has waited longest for a request goes first, then the newcomer.
    while (open_ > limits_.connections && !waiting.empty()) {
      const auto oldest =
          std::min_element(waiting.begin(), waiting.end(),
                           [](const Waiting& a, const Waiting& b) { return a.since < b.since; });
      close(oldest->connection);
      waiting.erase(oldest);
    }
    if (open_ > limits_.connections) {
      close(c);
      continue;
    }
    // A connection back from a worker with bytes already buffered is mid-request and gets
    // headTime; an empty one gets idleTime.
    const bool started = !c.bytes.empty();
    Waiting w{std::move(c), now, now + (started ? limits_.headTime : limits_.idleTime), started};
    // Bytes left over from the previous request may already hold a whole head, which is dispatched
    // at once.
    if (!consider(w)) waiting.push_back(std::move(w));
  }
}

bool ConnectionGate::consider(Waiting& w) {
  const HeadScan scan = scanRequestHead(w.connection.bytes, limits_.head);
  switch (scan.state) {
    case HeadState::Incomplete:
      return false;
    case HeadState::TooLarge:
      refuse(w.connection, 431,
             "the request's head is larger than " + std::to_string(limits_.head.bytes) + " bytes");
      return true;
    case HeadState::TooManyFields:
      refuse(w.connection, 431,
             "the request has more than " + std::to_string(limits_.head.fields) + " header fields");
      return true;
    case HeadState::Complete:
      break;
  }
  const Admission admission =
      admit_(RequestHead(std::string_view(w.connection.bytes).substr(0, scan.length)));
  if (admission.status != 0) {
    refuse(w.connection, admission.status, admission.error);
    return true;
  }
  w.connection.ticket = admission.ticket;
  {
    const std::lock_guard lock(mutex_);
    // The connection is moved out; after a true return the caller drops w without closing it.
    queue_.push_back(std::move(w.connection));
  }
  ready_.notify_one();
  return true;
}

void ConnectionGate::pollLoop() {
  std::vector<Waiting> waiting;
  std::vector<pollfd> fds;
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    takeArrivals(waiting);
    // fds[0] is the wake descriptor and fds[i + 1] matches waiting[i]; both are rebuilt each
    // round.
    fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
    Clock::time_point next = Clock::now() + std::chrono::seconds(60);
    for (const Waiting& w : waiting) {
      fds.push_back({w.connection.socket, POLLIN, 0});
      next = std::min(next, w.deadline);
    }
    const int ready = ::poll(fds.data(), fds.size(), millisecondsUntil(next, Clock::now()));
    // On EINTR every revents stays 0 from the rebuild, so only deadlines are checked this round.
    if (ready < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      uint64_t count = 0;
      // Reading resets the eventfd counter, so the next poll blocks again.
      [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
    }
    const Clock::time_point now = Clock::now();
    std::vector<Waiting> still;
    for (size_t i = 0; i < waiting.size(); ++i) {
      Waiting& w = waiting[i];
      if (fds[i + 1].revents != 0) {
        char buffer[16384];
        // One recv of up to 16 KiB per wakeup; anything more is read in later rounds.
        const ssize_t n = ::recv(w.connection.socket, buffer, sizeof buffer, 0);
        // 0 means the peer closed. Hang-ups and errors also set revents and reach this recv, while
        // EAGAIN and EINTR keep waiting.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          close(w.connection);
          continue;
        }
        if (n > 0) {
          w.connection.bytes.append(buffer, static_cast<size_t>(n));
          if (!w.headStarted) {
            w.headStarted = true;
            // The first byte switches from the idle limit to the head limit, counted from that
            // byte.
            w.deadline = now + limits_.headTime;
          }
          if (consider(w)) continue;
        }
      }
      if (now >= w.deadline) {
        // Only a partly sent head gets a 408; an idle connection is closed silently.
        if (w.headStarted)
          refuse(
              w.connection, 408,
              "the request's head did not arrive within " + std::to_string(limits_.headTime.count()) + " ms");
        else
          close(w.connection);
        continue;
      }
      still.push_back(std::move(w));
    }
    waiting.swap(still);
  }
  for (Waiting& w : waiting) close(w.connection);
}

void ConnectionGate::workLoop() {
  for (;;) {
    Connection c;
    {
      std::unique_lock lock(mutex_);
      // Once stopping_ is set, queued connections are left for stop to close rather than answered.
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      c = std::move(queue_.front());
      queue_.pop_front();
      // Recorded so that stop can shut the socket down and cut short a worker blocked on it.
      answering_.insert(c.socket);
    }
    bool keep = false;
    try {
      keep = answer_(c);
    } catch (...) {
      keep = false;  // the answer could not be written: the connection cannot go on
    }
    ++c.answered;
    // The ticket belonged to the request just answered; the next request gets its own from admit_.
    c.ticket = 0;
    {
      const std::lock_guard lock(mutex_);
      answering_.erase(c.socket);
      if (keep && !stopping_) {
        // A kept connection returns with its leftover bytes, and the poller decides whether it
        // waits or goes straight back to the queue.
        arrivals_.push_back(std::move(c));
        c.socket = -1;
      }
    }
    if (c.socket >= 0) close(c);
    // Wakes the poller to take the returned connection.
    wake();
  }
}

}  // namespace stratova::cli
