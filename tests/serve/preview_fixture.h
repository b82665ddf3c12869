// A preview session and its server on a free port, run on a thread of their own, with an httplib client
// that carries the session's token: the fixture of the preview's tests.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "hostsim/module_loader.h"
#include "serve/preview_server.h"

namespace stratova::cli {

// Built from the STRATOVA_EXAMPLES macro, so it points into the examples folder given when the
// tests are built, and does not depend on the working directory.
inline const std::string kLogo = std::string(STRATOVA_EXAMPLES) + "/logo.png";

// The file is read in binary, so its bytes can be compared exactly with a response body or with a
// file the program wrote.
inline std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The default SetUp serves the logo with a 256 KiB upload limit. Because TearDown always calls
// stop(), a test that stops the server must start one again before it ends.
class PreviewServerTest : public ::testing::Test {
 protected:
  void SetUp() override { start(kLogo, 256 << 10); }
  void TearDown() override { stop(); }

  // The session is made before the server, which takes a reference to it. Port 0 lets the server
  // choose a free port, and the client learns it from server->port(). run() holds the thread until
  // stop().
  void start(const std::string& source, uint64_t uploadLimit, uint64_t memoryLimit = 0,
             const ConnectionLimits& limits = {}) {
    PreviewSettings settings;
    settings.modulePath = hostsim::defaultModulePath();
    settings.source = source;
    settings.uploadLimit = uploadLimit;
    settings.memoryLimit = memoryLimit;
    session = std::make_unique<PreviewSession>(settings);
    server = std::make_unique<PreviewServer>(*session, 0, limits);
    thread = std::thread([this] { server->run(); });
    client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    client->set_read_timeout(60, 0);
  }
  // This must not be called twice in a row: server is reset and would be null. The server goes
  // before the session it refers to.
  void stop() {
    server->stop();
    thread.join();
    server.reset();
    session.reset();
  }
  httplib::Headers withToken() const { return {{"X-Stratova-Token", server->token()}}; }
  httplib::Result get(const std::string& path) { return client->Get(path.c_str(), withToken()); }
  httplib::Result putScene(const std::string& text) {
    return client->Put("/api/scene", withToken(), text, "application/json");
  }
  // The body must be JSON with an "error" key; otherwise nlohmann's parse or at() throws and the
  // test fails.
  static std::string errorOf(const httplib::Result& r) { return nlohmann::json::parse(r->body).at("error"); }

  // The session must outlive the server, and the thread runs server->run().
  std::unique_ptr<PreviewSession> session;
  std::unique_ptr<PreviewServer> server;
  std::thread thread;
  std::unique_ptr<httplib::Client> client;
};

}  // namespace stratova::cli
