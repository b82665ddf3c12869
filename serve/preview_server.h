// The preview's web server: the page (embedded in the program) and its JSON routes over one
// PreviewSession, on 127.0.0.1 only, every request checked by a RequestGuard when its head arrives, and
// every connection held to the limits of a ConnectionGate.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "serve/connection_gate.h"
#include "serve/preview_session.h"
#include "serve/request_guard.h"

namespace stratova::cli {

class PreviewHttp;

class PreviewServer {
 public:
  // Binds to 127.0.0.1 at `port` (0: a free one), a socket of its own that no other may share. Throws
  // UsageError when the port cannot be had.
  PreviewServer(PreviewSession& session, int port, const ConnectionLimits& limits = {});
  ~PreviewServer();

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // The address to open: http://127.0.0.1:PORT/?token=TOKEN
  std::string address() const;
  // Serves until stop(), which may be called from any thread, before or after run() starts.
  void run();
  void stop();

 private:
  void addRoutes();
  // Decides on a request when its head arrives: refused, or admitted (a frame request with its ticket).
  Admission admit(const RequestHead& head);
  // Answers the request at the front of a connection; true when the connection may go on.
  bool answer(Connection& connection);

  PreviewSession& session_;
  const ConnectionLimits limits_;
  std::unique_ptr<PreviewHttp> server_;
  int port_ = 0;
  std::string token_;
  std::unique_ptr<RequestGuard> guard_;
  // Frame requests numbered as they arrive: a request that is no longer the newest when its turn comes is
  // answered without rendering, so a dragged value renders its latest state, not every state on the way.
  std::atomic<uint64_t> newestFrameRequest_{0};
  std::unique_ptr<ConnectionGate> gate_;  // after everything its workers use
  std::mutex runMutex_;
  bool stopped_ = false;
  std::atomic<bool> running_{false};
};

// Writes the page's files and the controls' description into settings.exportFolder, for any static web
// server to serve (the page then renders on one thread unless that server isolates it). Throws UsageError
// for a folder that cannot be made, RenderError when writing fails.
void exportPreview(const PreviewSettings& settings, std::ostream& out);

// Starts a session and its server, prints the address to `out` and serves until the process is
// interrupted. Throws UsageError or RenderError as the session does.
void servePreview(const PreviewSettings& settings, std::ostream& out);

}  // namespace stratova::cli
