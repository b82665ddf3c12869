// The preview server's connections, held to limits so that a slow or flooding client cannot hold the
// workers that answer requests: a connection waits for its request's head in one thread of its own, which
// polls every such connection at once, and reaches a worker only once the head has arrived whole within its
// limits of time, size and fields and the server has admitted it. Connections idle between requests go
// back to waiting; the one waiting longest is closed when too many are open.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "serve/request_head.h"

namespace stratova::cli {

struct ConnectionLimits {
  HeadLimits head;
  // A request's head arrives whole within this of its first byte.
  std::chrono::milliseconds headTime{5000};
  // A connection with no request under way is closed after this.
  std::chrono::milliseconds idleTime{5000};
  // Reading a request's body or writing its answer: no progress for this long ends the connection ...
  std::chrono::milliseconds ioTimeout{5000};
  // ... and neither takes longer than this in all.
  std::chrono::milliseconds transferTime{60000};
  size_t connections = 128;  // open at once
  int workers = 4;           // requests answered at once
};

// An open connection and what has arrived on it and is not read yet.
struct Connection {
  int socket = -1;
  std::string bytes;
  uint64_t ticket = 0;  // what the admission gave the request at the front of `bytes`
  int answered = 0;     // requests answered on it so far
};

// The server's answer to a request whose head has arrived: 0 to hand it to a worker, or a status to
// refuse it with (the gate answers with `error` as {"error": …} and closes the connection).
struct Admission {
  int status = 0;
  std::string error;
  uint64_t ticket = 0;
};

class ConnectionGate {
 public:
  using Admit = std::function<Admission(const RequestHead&)>;
  // Runs on a worker: answers the request at the front of the connection's bytes, leaving what follows it.
  // True when the connection may carry another request.
  using Answer = std::function<bool(Connection&)>;

  ConnectionGate(const ConnectionLimits& limits, Admit admit, Answer answer);
  ~ConnectionGate();
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;

  // A newly accepted connection, owned by the gate from here on.
  void add(int socket);
  // Closes every connection and ends the threads, once the requests being answered are answered.
  void stop();

 private:
  struct Waiting {
    Connection connection;
    std::chrono::steady_clock::time_point since;     // when it began to wait
    std::chrono::steady_clock::time_point deadline;  // for the head, or for the first byte of one
    bool headStarted = false;
  };

  void pollLoop();
  void workLoop();
  void takeArrivals(std::vector<Waiting>& waiting);
  // True when the connection leaves the waiting ones: its head is whole (handed on or refused) or too big.
  bool consider(Waiting& w);
  void refuse(Connection& c, int status, const std::string& error);
  void close(Connection& c);
  void wake();

  const ConnectionLimits limits_;
  const Admit admit_;
  const Answer answer_;
  int wakeFd_ = -1;
  std::atomic<size_t> open_{0};

  std::mutex stopMutex_;  // one stop at a time
  std::mutex mutex_;
  std::condition_variable ready_;
  bool stopping_ = false;
  std::vector<Connection> arrivals_;  // accepted, or back from a worker
  std::deque<Connection> queue_;      // admitted, for the workers
  std::set<int> answering_;           // sockets a worker is answering on
  std::thread poller_;
  std::vector<std::thread> workers_;
};

}  // namespace stratova::cli
