#include "serve/preview_server.h"

#include <httplib.h>

#include <charconv>
#include <nlohmann/json.hpp>
#include <thread>

#include "imageio/tool_errors.h"
#include "serve/controls_json.h"
#include "serve/page_assets.h"

namespace stratova::cli {

namespace {

constexpr const char* kTokenHeader = "X-Stratova-Token";
constexpr const char* kJson = "application/json";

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
    } catch (const UsageError& e) {
      answerError(res, 400, e.what());
    } catch (const std::exception& e) {
      answerError(res, 500, e.what());
    }
  };
}

}  // namespace

PreviewServer::PreviewServer(PreviewSession& session, int port)
    : session_(session), server_(std::make_unique<httplib::Server>()), token_(randomToken()) {
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  if (port_ <= 0)
    throw UsageError("--port: cannot listen on 127.0.0.1:" + std::to_string(port) +
                     " (in use, or not allowed)");
  guard_ = std::make_unique<RequestGuard>(token_, port_);
  server_->set_payload_max_length(session.settings().uploadLimit + (1 << 20));
  addRoutes();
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
}

void PreviewServer::addRoutes() {
  httplib::Server& s = *server_;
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
          const uint64_t ticket = ++newestFrameRequest_;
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
