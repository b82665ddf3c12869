// The preview's web server: the page (embedded in the program) and its JSON routes over one
// PreviewSession, on 127.0.0.1 only, every request checked by a RequestGuard.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "serve/preview_session.h"
#include "serve/request_guard.h"

namespace httplib {
class Server;
}

namespace stratova::cli {

class PreviewServer {
 public:
  // Binds to 127.0.0.1 at `port` (0: a free one). Throws UsageError when the port cannot be had.
  PreviewServer(PreviewSession& session, int port);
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

  PreviewSession& session_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::string token_;
  std::unique_ptr<RequestGuard> guard_;
  // Frame requests in arrival order: a request that is no longer the newest when its turn comes is
  // answered without rendering, so a dragged value renders its latest state, not every state on the way.
  std::atomic<uint64_t> newestFrameRequest_{0};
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
