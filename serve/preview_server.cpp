#include "serve/preview_server.h"

#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "imageio/image_memory.h"
#include "imageio/tool_errors.h"
#include "serve/controls_json.h"
#include "serve/deadline_stream.h"
#include "serve/page_assets.h"

namespace stratova::cli {

// httplib's server with its connections handed to a ConnectionGate: the accept loop gives each new socket
// to the gate at once, and the gate's workers answer requests through httplib's own request processing.
class PreviewHttp : public httplib::Server {
 public:
  PreviewHttp() {
    new_task_queue = [] { return new AtOnce; };
  }
  void setGate(ConnectionGate& gate) { gate_ = &gate; }
  // httplib listens with a backlog of 5 connections not yet accepted: a burst of more would have the
  // system drop some of them, and their clients wait a second or more to try again.
  void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
  // Reads one request from the stream and writes its answer; false when no request could be read.
  bool answer(httplib::Stream& stream, bool lastOnConnection, bool& clientCloses) {
    return process_request(stream, lastOnConnection, clientCloses, [](httplib::Request&) {});
  }

 private:
  struct AtOnce : httplib::TaskQueue {
    void enqueue(std::function<void()> task) override { task(); }
    void shutdown() override {}
  };
  bool process_and_close_socket(socket_t socket) override {
    if (gate_ == nullptr) return ::close(socket) == 0;
    gate_->add(socket);
    return true;
  }
  ConnectionGate* gate_ = nullptr;
};

namespace {

constexpr const char* kTokenHeader = "X-Stratova-Token";
constexpr const char* kJson = "application/json";
// A keep-alive connection carries at most this many requests, then closes.
constexpr int kRequestsPerConnection = 100;

// The frame request a gate's worker is answering was numbered when it arrived; 0 for none.
thread_local uint64_t answeringTicket = 0;

// The listening socket is this server's alone: no SO_REUSEPORT, so a second server on the same port fails
// to start instead of taking some of this one's requests.
void exclusiveSocket(socket_t socket) {
  const int yes = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Why 127.0.0.1:port cannot be listened on, asked of the system again.
std::string whyNotListening(int port) {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return std::strerror(errno);
  exclusiveSocket(probe);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const int error = errno;
  ::close(probe);
  if (bound) return "the system refused it";
  return error == EADDRINUSE ? "another program listens there" : std::strerror(error);
}

std::optional<std::string> header(const httplib::Request& req, const char* name) {
  if (!req.has_header(name)) return std::nullopt;
  return req.get_header_value(name);
}

void answerError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(nlohmann::json{{"error", message}}.dump(), kJson);
}

// A whole number query parameter within [min, max]; UsageError naming it otherwise.
long numberParam(const httplib::Request& req, const char* name, long fallback, long min, long max) {
  if (!req.has_param(name)) return fallback;
  const std::string text = req.get_param_value(name);
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
    throw UsageError(std::string(name) + " must be a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not '" + text + "'");
  return value;
}

// Runs a route, turning bad input into 400 and a failing module or machine into 500.
template <typename Route>
httplib::Server::Handler guarded(Route route) {
  return [route](const httplib::Request& req, httplib::Response& res) {
    try {
      route(req, res);
    } catch (const MemoryLimitError& e) {
      answerError(res, 400, std::string(e.what()) + " (--max-memory MIB raises it)");
    } catch (const UsageError& e) {
      answerError(res, 400, e.what());
    } catch (const std::exception& e) {
      answerError(res, 500, e.what());
    }
  };
}

}  // namespace

PreviewServer::PreviewServer(PreviewSession& session, int port, const ConnectionLimits& limits)
    : session_(session), limits_(limits), server_(std::make_unique<PreviewHttp>()), token_(randomToken()) {
  server_->set_socket_options(exclusiveSocket);
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  if (port_ <= 0)
    throw UsageError("--port: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                     whyNotListening(port));
  guard_ = std::make_unique<RequestGuard>(token_, port_);
  server_->set_payload_max_length(session.settings().uploadLimit + (1 << 20));
  addRoutes();
  gate_ = std::make_unique<ConnectionGate>(
      limits_, [this](const RequestHead& head) { return admit(head); },
      [this](Connection& c) { return answer(c); });
  server_->setGate(*gate_);
  server_->widenBacklog();
}

PreviewServer::~PreviewServer() {
  stop();
}

std::string PreviewServer::address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

void PreviewServer::run() {
  {
    const std::lock_guard lock(runMutex_);
    if (stopped_) return;
    running_ = true;
  }
  server_->listen_after_bind();
  running_ = false;
}

void PreviewServer::stop() {
  {
    const std::lock_guard lock(runMutex_);
    stopped_ = true;
  }
  // A stop that came before the server listened would be missed, and run() would never end.
  while (running_ && !server_->is_running()) std::this_thread::yield();
  server_->stop();
  if (gate_) gate_->stop();
}

Admission PreviewServer::admit(const RequestHead& head) {
  if (head.method().empty() || head.path().empty()) return {400, "the request is not an HTTP request", 0};
  const std::string refusal = guard_->refusal(
      {head.queryValue("token"), head.field(kTokenHeader), head.field("Host"), head.field("Origin")});
  if (!refusal.empty()) return {403, refusal, 0};
  // The newest frame request is the one that arrived last, whenever a worker gets to it.
  if (head.method() == "GET" && head.path() == "/api/frame") return {0, "", ++newestFrameRequest_};
  return {};
}

bool PreviewServer::answer(Connection& c) {
  answeringTicket = c.ticket;
  const bool last = c.answered + 1 >= kRequestsPerConnection;
  bool clientCloses = false, answered = false, failed = false;
  {
    DeadlineStream stream(c, limits_);
    answered = server_->answer(stream, last, clientCloses);
    failed = stream.failed();
  }
  answeringTicket = 0;
  return answered && !failed && !clientCloses && !last;
}

void PreviewServer::addRoutes() {
  httplib::Server& s = *server_;
  // Checked once more as httplib reads the request (the gate checked the head it saw).
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    RequestFacts facts{std::nullopt, header(req, kTokenHeader), header(req, "Host"), header(req, "Origin")};
    if (req.has_param("token")) facts.queryToken = req.get_param_value("token");
    const std::string refusal = guard_->refusal(facts);
    if (refusal.empty()) return httplib::Server::HandlerResponse::Unhandled;
    answerError(res, 403, refusal);
    return httplib::Server::HandlerResponse::Handled;
  });
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    answerError(res, 500, "the server failed to answer");
  });
  // The page may run its renderer on threads only when it is isolated from other sites' documents.
  s.set_default_headers(
      {{"Cross-Origin-Opener-Policy", "same-origin"}, {"Cross-Origin-Embedder-Policy", "require-corp"}});
  for (const PageAsset& asset : pageAssets()) {
    s.Get(std::string(asset.path), [this, &asset](const httplib::Request&, httplib::Response& res) {
      res.set_header("Cache-Control", "no-store");
      res.set_content(pageText(asset, token_), std::string(asset.contentType).c_str());
    });
  }
  s.Get("/api/controls", guarded([this](const httplib::Request&, httplib::Response& res) {
          res.set_content(session_.controlsJson(), kJson);
        }));
  s.Get("/api/scene", guarded([this](const httplib::Request& req, httplib::Response& res) {
          res.set_content(session_.sceneText(req.has_param("save")), kJson);
        }));
  s.Put("/api/scene", guarded([this](const httplib::Request& req, httplib::Response& res) {
          session_.putScene(req.body);
          res.set_content(session_.sceneText(), kJson);
        }));
  s.Post("/api/source", guarded([this](const httplib::Request& req, httplib::Response& res) {
           session_.putSource(req.body, req.get_param_value("name"));
           res.set_content(session_.sceneText(), kJson);
         }));
  s.Get("/api/file", guarded([this](const httplib::Request& req, httplib::Response& res) {
          const long frame = numberParam(req, "frame", 0, 0, 9'999'999);
          res.set_header("Cache-Control", "no-store");
          res.set_content(session_.givenFileBytes(req.get_param_value("path"), frame),
                          "application/octet-stream");
        }));
  s.Post("/api/render", guarded([this](const httplib::Request& req, httplib::Response& res) {
           session_.startRender(req.get_param_value("output"), req.get_param_value("frames"));
           res.set_content("{}", kJson);
         }));
  s.Get("/api/render", guarded([this](const httplib::Request&, httplib::Response& res) {
          const RenderProgress p = session_.renderProgress();
          res.set_content(nlohmann::json{{"state", p.state},
                                         {"done", p.done},
                                         {"frames", p.frames},
                                         {"output", p.output},
                                         {"error", p.error}}
                              .dump(),
                          kJson);
        }));
  s.Get("/api/frame", guarded([this](const httplib::Request& req, httplib::Response& res) {
          const uint64_t ticket = answeringTicket != 0 ? answeringTicket : ++newestFrameRequest_;
          const long frame = numberParam(req, "frame", 0, 0, 9'999'999);
          const int scale = static_cast<int>(numberParam(req, "scale", 1, 1, 64));
          std::string png = session_.renderFrame(frame, scale, [&] { return ticket != newestFrameRequest_; });
          if (png.empty())
            return answerError(res, 409, "a newer frame was asked for before this one started");
          res.set_header("Cache-Control", "no-store");
          res.set_content(std::move(png), "image/png");
        }));
}

void exportPreview(const PreviewSettings& settings, std::ostream& out) {
  exportPage(settings.exportFolder, controlsJson(settings.modulePath));
  out << "Stratova preview: the page's files are in " << settings.exportFolder
      << " (serve the folder with any web server and open index.html)" << std::endl;
}

void servePreview(const PreviewSettings& settings, std::ostream& out) {
  PreviewSession session(settings);
  PreviewServer server(session, settings.port);
  out << "Stratova preview: open " << server.address() << "\n"
      << "(the address carries this session's key; stop with Ctrl+C)" << std::endl;
  server.run();
}

}  // namespace stratova::cli
