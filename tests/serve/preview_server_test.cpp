// The preview server's routes over a real session: who is refused, the controls as the module declares
// them, the scene in and out, uploads, frames equal to what `stratova render --scene` writes, the memory
// limit, and a port of its own.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "hostsim/host.h"
#include "imageio/image_files.h"
#include "imageio/tool_errors.h"
#include "serve/page_assets.h"
#include "serve/preview_server.h"
#include "tests/serve/preview_fixture.h"

namespace stratova::cli {
namespace {

// Each case gives a path, headers and the expected status. A refusal must also carry a non-empty
// error message.
TEST_F(PreviewServerTest, RefusesRequestsWithoutTokenOrFromElsewhere) {
  const std::string port = std::to_string(server->port());
  struct Case {
    const char* what;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  const std::string token = server->token();
  std::string wrong = token;
  // Flipping only the first character gives a token of the same length that still differs, so the
  // refusal comes from the comparison and not from the length.
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  const Case cases[] = {
      {"no token", "/api/scene", {}, 403},
      {"no token for the page", "/", {}, 403},
      {"a wrong token", "/api/scene?token=" + wrong, {}, 403},
      {"a wrong token in the header", "/api/scene", {{"X-Stratova-Token", wrong}}, 403},
      {"another Host", "/api/scene?token=" + token, {{"Host", "evil.example:" + port}}, 403},
      {"another port in Host", "/api/scene?token=" + token, {{"Host", "127.0.0.1:1"}}, 403},
      {"another Origin", "/api/scene?token=" + token, {{"Origin", "http://evil.example"}}, 403},
      {"the token in the query", "/api/scene?token=" + token, {}, 200},
      {"the token in the header", "/api/scene", {{"X-Stratova-Token", token}}, 200},
      {"localhost and its own Origin",
       "/api/scene?token=" + token,
       {{"Host", "localhost:" + port}, {"Origin", "http://127.0.0.1:" + port}},
       200},
  };
  for (const Case& c : cases) {
    const httplib::Result r = client->Get(c.path.c_str(), c.headers);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    if (c.status == 403) {
      EXPECT_FALSE(errorOf(r).empty()) << c.what;
    }
  }
  // The printed address puts the 32-character token in the page's query.
  EXPECT_EQ(server->token().size(), 32u);
  EXPECT_EQ(server->address(), "http://127.0.0.1:" + port + "/?token=" + token);
}

TEST_F(PreviewServerTest, ServesItsOwnPageWithTheToken) {
  // Each asset must come with its token placeholder replaced and with the cross-origin isolation
  // headers.
  for (const char* path : {"/", "/app.js", "/style.css", "/worker.js", "/favicon.svg"}) {
    const httplib::Result r = get(path);
    ASSERT_TRUE(r && r->status == 200) << path;
    EXPECT_EQ(r->body.find("@TOKEN@"), std::string::npos) << path;
    // Isolated from other sites' documents, so that the page may render on threads.
    EXPECT_EQ(r->get_header_value("Cross-Origin-Opener-Policy"), "same-origin") << path;
    EXPECT_EQ(r->get_header_value("Cross-Origin-Embedder-Policy"), "require-corp") << path;
  }
  // The page links its script with the token, so the browser's request for app.js passes the token
  // check.
  EXPECT_NE(get("/")->body.find("app.js?token=" + server->token()), std::string::npos);
}

// The page reads the images given on the command line through the server, and nothing else.
TEST_F(PreviewServerTest, GivesTheGivenFilesOnly) {
  // The source's path is taken from the scene and URL-encoded into the query. Any other path, even
  // an existing example image, gets 400 with the message checked below.
  const nlohmann::json scene = nlohmann::json::parse(get("/api/scene")->body);
  const std::string source = scene.at("source").at("file");
  const httplib::Result given = get("/api/file?path=" + httplib::detail::encode_query_param(source));
  ASSERT_TRUE(given && given->status == 200);
  EXPECT_EQ(given->body, fileBytes(kLogo));
  for (const std::string& other :
       {std::string("/etc/passwd"), std::string(STRATOVA_EXAMPLES) + "/letters.png"}) {
    const httplib::Result r = get("/api/file?path=" + httplib::detail::encode_query_param(other));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << other;
    EXPECT_EQ(errorOf(r), other + " is not a file given to this preview");
  }
}

// --export writes every file the page needs, and the controls' description, for any static server.
TEST_F(PreviewServerTest, ExportsThePageAsFiles) {
  // The folder name carries the process id, so test processes running at the same time use
  // different folders.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("preview-export-" + std::to_string(::getpid()));
  exportPage((folder / "page").string(), session->controlsJson());
  for (const PageAsset& asset : pageAssets()) {
    // The asset "/" is written as index.html, and every other asset under its own path without the
    // leading slash.
    const std::string name = asset.path == "/" ? "index.html" : std::string(asset.path.substr(1));
    const std::string written = fileBytes((folder / "page" / name).string());
    EXPECT_EQ(written.find("@TOKEN@"), std::string::npos) << name;
    // pageText with an empty token is what an exported page holds, so an export has no session's
    // token in it.
    EXPECT_TRUE(written == pageText(asset, ""))
        << name << ": written as the server sends it, without a token";
  }
  // Both sides are parsed before comparing, so spacing and key order do not matter.
  EXPECT_EQ(nlohmann::json::parse(fileBytes((folder / "page" / "controls.json").string())),
            nlohmann::json::parse(session->controlsJson()));
  EXPECT_NE(fileBytes((folder / "page" / "index.html").string()).find("app.js?token="), std::string::npos);
  std::filesystem::remove_all(folder);
}

// The render button: the scene's frames written as `stratova render --scene` writes them, with progress;
// an output that cannot hold the frames is refused before anything renders.
TEST_F(PreviewServerTest, RendersTheScenesFramesWithProgress) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("preview-render-" + std::to_string(::getpid()));
  const nlohmann::json scene = nlohmann::json::parse(get("/api/scene")->body);
  // The scene is shrunk to 64 x 48 and 4 frames, with Depth keyed from 20 at frame 0 to 90 at
  // frame 3, so the render below is quick.
  nlohmann::json small = scene;
  small["composition"] = {{"width", 64}, {"height", 48}, {"durationFrames", 4}};
  small["controls"] = {{"Depth", {{{"frame", 0}, {"value", 20}}, {{"frame", 3}, {"value", 90}}}}};
  ASSERT_EQ(putScene(small.dump())->status, 200);
  // Posts a render with the output pattern and the frame range in the query and an empty body; the
  // start lambda gives the response.
  const auto start = [&](const std::string& output, const std::string& frames) {
    return client->Post(
        ("/api/render?output=" + httplib::detail::encode_query_param(output) + "&frames=" + frames).c_str(),
        withToken(), "", "text/plain");
  };
  // "one.png" has no frame-number pattern, so frames 0-3 would write 4 frames to a single name. It
  // is refused before any render starts.
  const httplib::Result refused = start((folder / "one.png").string(), "0-3");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_NE(errorOf(refused).find("has no #### for the frame number of a sequence of 4 frames"),
            std::string::npos);
  // Frame 5 lies past a 4-frame composition, whose frames are 0 to 3.
  EXPECT_EQ(start((folder / "f_##.png").string(), "5").value().status, 400) << "past the composition";

  ASSERT_EQ(start((folder / "f_##.png").string(), "1-3")->status, 200);
  nlohmann::json progress;
  // The progress is polled every 50 ms, at most 600 times, about 30 seconds, until its state
  // leaves "rendering".
  for (int i = 0; i < 600; ++i) {
    progress = nlohmann::json::parse(get("/api/render")->body);
    if (progress.at("state") != "rendering") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(progress.at("state"), "done") << progress.dump();
  EXPECT_EQ(progress.at("done"), 3);
  EXPECT_EQ(progress.at("frames"), 3);
  // With "##" the frames 1 to 3 become f_01.png to f_03.png. Frame 0 was not asked for, so
  // f_00.png must not appear.
  for (const char* name : {"f_01.png", "f_02.png", "f_03.png"})
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / name)) << name;
  EXPECT_FALSE(std::filesystem::exists(folder / "f_00.png"));
  std::filesystem::remove_all(folder);
}

TEST_F(PreviewServerTest, ControlsAreTheModulesDeclarations) {
  const nlohmann::json described = nlohmann::json::parse(get("/api/controls")->body);
  // The description is read first. The server is then stopped, so that the host built here is the
  // only one.
  stop();  // one simulated host at a time
  auto host = std::make_unique<hostsim::SimulatedHost>();
  hostsim::Composition& comp = host->project().addComposition("Comp", 16, 16);
  hostsim::Layer& layer = host->project().addFootageLayer(
      comp, host->project().addFootage("l", hostsim::SourcePixels::transparent(16, 16)));
  host->globalSetup();
  hostsim::EffectInstance& effect = host->applyEffect(layer);
  // Each listed control is matched by its "index" to the effect's parameter: its name, for sliders
  // its range and default, and for popups its default.
  size_t listed = 0;
  for (const nlohmann::json& c : described.at("controls")) {
    const PF_ParamDef& p = effect.params().at(c.at("index").get<size_t>());
    EXPECT_EQ(c.at("name"), p.name);
    if (p.param_type == PF_Param_FLOAT_SLIDER) {
      EXPECT_EQ(c.at("type"), "slider");
      EXPECT_EQ(c.at("min").get<double>(), p.u.fs_d.valid_min) << p.name;
      EXPECT_EQ(c.at("max").get<double>(), p.u.fs_d.valid_max) << p.name;
      EXPECT_EQ(c.at("default").get<double>(), p.u.fs_d.dephault) << p.name;
    }
    if (p.param_type == PF_Param_POPUP) {
      EXPECT_EQ(c.at("default").get<int>(), p.u.pd.dephault) << p.name;
    }
    ++listed;
  }
  size_t declared = 0;
  // The count starts at index 1 and leaves out group start and end markers. The listed controls
  // must equal the parameters that remain.
  for (size_t i = 1; i < effect.params().size(); ++i)
    declared += effect.params()[i].param_type != PF_Param_GROUP_START &&
                effect.params()[i].param_type != PF_Param_GROUP_END;
  EXPECT_EQ(listed, declared);
  EXPECT_EQ(described.at("nullExpressions").size(), 9u);
  host->globalSetdown();
  host.reset();
  // A server is started again so that TearDown has one to stop.
  start(kLogo, 256 << 10);
}

TEST_F(PreviewServerTest, SceneGoesInAndComesBackInTheFileFormat) {
  // The source is given as the absolute, normalized path of the logo. The scene read back must
  // keep the size, the duration and the Depth value.
  const httplib::Result put = putScene(
      R"({"composition": {"width": 320, "height": 180, "durationFrames": 12}, "source": ")" +
      std::filesystem::absolute(kLogo).lexically_normal().string() + R"(", "controls": {"Depth": 120}})");
  ASSERT_TRUE(put);
  ASSERT_EQ(put->status, 200) << put->body;
  const nlohmann::json scene = nlohmann::json::parse(get("/api/scene")->body);
  EXPECT_EQ(scene.at("composition").at("width"), 320);
  EXPECT_EQ(scene.at("composition").at("durationFrames"), 12);
  EXPECT_EQ(scene.at("controls").at("Depth"), 120);
}

TEST_F(PreviewServerTest, BadInputIs400WithTheReason) {
  struct Case {
    std::string scene;
    std::string said;
  };
  // Refused scenes: a source or input that is not a given file, a width out of range, and JSON cut
  // short. Each error must contain the quoted words.
  const Case cases[] = {
      {R"({"source": "/etc/passwd"})", "/etc/passwd is not a file given to this preview"},
      {R"({"input": "/etc/hostname"})", "/etc/hostname is not a file given to this preview"},
      {R"({"composition": {"width": -4}})", "\"width\" must be between"},
      {R"({"composition": )", "the scene"},
  };
  for (const Case& c : cases) {
    const httplib::Result r = putScene(c.scene);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << c.scene;
    EXPECT_NE(errorOf(r).find(c.said), std::string::npos) << errorOf(r);
  }
  // Frame requests with a frame number that is out of range or not a number, and a scale of 0, are
  // refused too.
  for (const char* path : {"/api/frame?frame=300", "/api/frame?frame=x", "/api/frame?scale=0"}) {
    const httplib::Result r = get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << path;
    EXPECT_FALSE(errorOf(r).empty());
  }
  EXPECT_EQ(get("/api/frame?frame=0&scale=8")->status, 200) << "the session is still usable";
}

TEST_F(PreviewServerTest, FrameIsWhatRenderWritesAndFollowsTheControls) {
  // A 480 x 270 scene of 10 frames, with an eased camera move and Depth held at 40 until frame 5,
  // is rendered at frame 7 and scale 2.
  ASSERT_EQ(putScene(R"({"composition": {"width": 480, "height": 270, "durationFrames": 10},
      "source": ")" + std::filesystem::absolute(kLogo).lexically_normal().string() +
                     R"(", "camera": {"position": [{"frame": 0, "value": [240, 135, -600]},
      {"frame": 9, "value": [500, 60, -500], "in": "ease"}]},
      "controls": {"Depth": [{"frame": 0, "value": 40, "out": "hold"}, {"frame": 5, "value": 200}]}})")
                ->status,
            200);
  const httplib::Result frame = get("/api/frame?frame=7&scale=2");
  ASSERT_TRUE(frame && frame->status == 200);
  EXPECT_EQ(frame->get_header_value("Content-Type"), "image/png");
  const std::string sceneText = get("/api/scene")->body;
  // The scene text is kept, and the server stopped, before the program renders the same scene as
  // its own process.
  stop();

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("preview-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "scene.json") << sceneText;
  // --downsample 2 matches scale=2, and --frames 7 matches frame=7, so the two PNGs must be the
  // same bytes.
  const std::string command = std::string(STRATOVA_PROGRAM) + " render --quiet --scene " +
                              (folder / "scene.json").string() + " --frames 7 --downsample 2 -o " +
                              (folder / "frame.png").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_TRUE(fileBytes((folder / "frame.png").string()) == frame->body)
      << "the page's frame and the render of its saved scene are the same bytes";
  std::filesystem::remove_all(folder);

  // Then the default scene's frame at scale 8 must change once Rotation Y is set to 40.
  start(kLogo, 256 << 10);
  const std::string before = get("/api/frame?frame=0&scale=8")->body;
  ASSERT_EQ(putScene(R"({"source": ")" + std::filesystem::absolute(kLogo).lexically_normal().string() +
                     R"(", "controls": {"Rotation Y": 40}})")
                ->status,
            200);
  EXPECT_NE(get("/api/frame?frame=0&scale=8")->body, before) << "a changed control changes the frame";
}

TEST_F(PreviewServerTest, UploadsAreCheckedAndBecomeTheSource) {
  const auto post = [&](const std::string& body) {
    return client->Post("/api/source", withToken(), body, "application/octet-stream");
  };
  // Three refusals: "hello" is not a PNG, 300 KiB is over the 256 KiB upload limit the fixture
  // sets, and the first 60 bytes of the logo are a broken PNG.
  const httplib::Result notImage = post("hello");
  ASSERT_TRUE(notImage);
  EXPECT_EQ(notImage->status, 400);
  EXPECT_NE(errorOf(notImage).find("not a PNG"), std::string::npos);
  const httplib::Result tooLarge = post(std::string(300 << 10, 'x'));
  ASSERT_TRUE(tooLarge);
  EXPECT_EQ(tooLarge->status, 400);
  EXPECT_NE(errorOf(tooLarge).find("larger than"), std::string::npos);
  const httplib::Result broken = post(fileBytes(kLogo).substr(0, 60));
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 400) << broken->body;

  const httplib::Result uploaded = post(fileBytes(kLogo));
  ASSERT_TRUE(uploaded);
  ASSERT_EQ(uploaded->status, 200) << uploaded->body;
  // An accepted upload becomes the source under a private path, not the logo's own path.
  const std::string source = nlohmann::json::parse(uploaded->body).at("source").at("file");
  EXPECT_NE(source, std::filesystem::absolute(kLogo).lexically_normal().string());
  // The upload's folder, masked to its permission bits, must be exactly owner_all, that is read,
  // write and enter for the owner only.
  EXPECT_EQ(std::filesystem::status(std::filesystem::path(source).parent_path()).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all)
      << "uploads are kept in a folder only this user can enter";
  EXPECT_EQ(get("/api/frame?frame=0&scale=8")->status, 200);
  // Saved, the scene names the upload as the user's file (kept beside the scene), not the private copy.
  const httplib::Result named =
      client->Post("/api/source?name=..%2Fshots%2Fmy%20logo.png", withToken(), fileBytes(kLogo), "image/png");
  ASSERT_TRUE(named);
  ASSERT_EQ(named->status, 200) << named->body;
  EXPECT_EQ(nlohmann::json::parse(get("/api/scene?save=1")->body).at("source").at("file"), "my logo.png");
  EXPECT_NE(nlohmann::json::parse(get("/api/scene")->body).at("source").at("file"), "my logo.png");
  // Opened again in the page, such a scene takes the upload again.
  const httplib::Result reopened =
      client->Put("/api/scene", withToken(), get("/api/scene?save=1")->body, "application/json");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->status, 200) << reopened->body;
  // Once the session stops, the uploaded file must no longer exist. A server is then started again
  // for TearDown.
  stop();
  EXPECT_FALSE(std::filesystem::exists(source)) << "the upload goes with the session";
  start(kLogo, 256 << 10);
}

// Float OpenEXR sources are read as floats: values above half precision's range render, and a NaN is
// refused when the frame reads the file, naming the pixel.
TEST_F(PreviewServerTest, FloatOpenExrSourcesRenderAndNonFiniteOnesAreRefused) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("preview-exr-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // An 8 x 4 plate with every channel 1.0. Stepping i by 4 visits each pixel's red value, and i %
  // 8 == 0 picks every other pixel for 100000, beyond half precision's largest value, and 1.0001
  // for the rest.
  FileImage plate;
  plate.width = 8;
  plate.height = 4;
  plate.rgba.assign(8 * 4 * 4, 1.0f);
  for (size_t i = 0; i < plate.rgba.size(); i += 4)
    plate.rgba[i] = i % 8 == 0 ? 100000.0f : 1.0001f;  // red far above 1, or just above it
  writeImageFile((folder / "plate.exr").string(), plate, 32);
  // (2 * 8 + 5) * 4 + 1 is the green value of the pixel at row 2, column 5, which the error must
  // name as (5, 2).
  plate.rgba[(2 * 8 + 5) * 4 + 1] = std::numeric_limits<float>::quiet_NaN();
  writeImageFile((folder / "nan.exr").string(), plate, 32);

  for (const char* name : {"plate.exr", "nan.exr"}) {
    SCOPED_TRACE(name);
    // Each file gets a fresh 64 x 32 scene at 32 bits per channel before it is uploaded.
    ASSERT_EQ(putScene(R"({"composition": {"width": 64, "height": 32}, "bpc": 32})")->status, 200);
    const httplib::Result uploaded = client->Post(
        "/api/source", withToken(), fileBytes((folder / name).string()), "application/octet-stream");
    ASSERT_TRUE(uploaded);
    // The NaN file is still accepted as an upload. The refusal comes only when a frame reads it.
    ASSERT_EQ(uploaded->status, 200) << uploaded->body;
    const httplib::Result frame = get("/api/frame?frame=0");
    ASSERT_TRUE(frame);
    if (std::string(name) == "plate.exr") {
      EXPECT_EQ(frame->status, 200) << frame->body;
    } else {
      EXPECT_EQ(frame->status, 400);
      EXPECT_NE(errorOf(frame).find(": pixel (5, 2) holds NaN"), std::string::npos) << frame->body;
    }
  }
  std::filesystem::remove_all(folder);
}

TEST_F(PreviewServerTest, SceneFileOnTheCommandLineGivesItsFilesWithAbsolutePaths) {
  stop();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("preview-scene-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(kLogo, folder / "logo.png", std::filesystem::copy_options::overwrite_existing);
  std::ofstream(folder / "shot.json") << R"({"source": "logo.png", "controls": {"Depth": 80}})";
  const std::filesystem::path before = std::filesystem::current_path();
  // The working directory moves to the folder's parent, so the relative scene path resolves. It is
  // restored as soon as the session exists.
  std::filesystem::current_path(folder.parent_path());
  PreviewSettings settings;
  settings.modulePath = hostsim::defaultModulePath();
  settings.sceneFile = (folder.filename() / "shot.json").string();
  {
    PreviewSession fromFile(settings);
    std::filesystem::current_path(before);
    const nlohmann::json scene = nlohmann::json::parse(fromFile.sceneText());
    // The scene's "logo.png" is resolved beside the scene file and kept as an absolute path.
    EXPECT_EQ(scene.at("source").at("file"), (folder / "logo.png").string());
    EXPECT_EQ(scene.at("controls").at("Depth"), 80);
    // Putting the scene back must be accepted, because its own source counts as a given file.
    EXPECT_NO_THROW(fromFile.putScene(scene.dump())) << "the scene file's own source may be named again";
  }
  std::filesystem::remove_all(folder);
  start(kLogo, 256 << 10);
}

TEST_F(PreviewServerTest, SupersededFrameRequestRendersNothing) {
  // When the callback says true the result is an empty string. When it says false the frame's
  // bytes come back.
  EXPECT_EQ(session->renderFrame(0, 8, [] { return true; }), "");
  EXPECT_FALSE(session->renderFrame(0, 8, [] { return false; }).empty());
}

// The render's memory estimate and limit hold for the page's sizes, for uploads, for every frame and for the
// render button's sequences, in the words `stratova render` uses.
TEST_F(PreviewServerTest, TheMemoryLimitHoldsForSizesUploadsAndFrames) {
  stop();
  // The upload limit is 256 KiB and the memory limit 24 << 20, which is 24 MiB.
  start(kLogo, 256 << 10, 24 << 20);  // room for the logo's frames at 1/4, not at full resolution
  const std::string logo = std::filesystem::absolute(kLogo).lexically_normal().string();
  struct Case {
    const char* what;
    std::function<httplib::Result()> request;
  };
  const Case cases[] = {
      {"a 30000 x 30000 composition of 32-bit floats",
       [&] { return putScene(R"({"composition": {"width": 30000, "height": 30000}, "bpc": 32})"); }},
      {"a frame at full resolution", [&] { return get("/api/frame?frame=0&scale=1"); }},
      {"the render button's frames at full resolution",
       [&] {
         const std::string output = (std::filesystem::temp_directory_path() /
                                     ("preview-memory-" + std::to_string(::getpid())) / "f_##.png")
                                        .string();
         return client->Post(
             ("/api/render?output=" + httplib::detail::encode_query_param(output) + "&frames=0").c_str(),
             withToken(), "", "text/plain");
       }},
      {"an upload too large to render",
       [&] {
         return client->Post("/api/source", withToken(),
                             fileBytes(std::string(STRATOVA_EXAMPLES) + "/soft_disc.png"), "image/png");
       }},
  };
  for (const Case& c : cases) {
    // Each case must be refused with 400 and the "the render needs ..." wording naming the 24 MiB
    // limit. The scene, read before and after, must not change.
    const std::string before = get("/api/scene")->body;
    const httplib::Result r = c.request();
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, 400) << c.what;
    const std::string error = errorOf(r);
    EXPECT_EQ(error.rfind("the render needs ", 0), 0u) << c.what << ": " << error;
    EXPECT_NE(error.find(", more than the memory limit of 24 MiB (--max-memory MIB raises it)"),
              std::string::npos)
        << c.what << ": " << error;
    EXPECT_EQ(get("/api/scene")->body, before) << c.what << " leaves the scene as it was";
  }
  // Scale 4 stays within the limit, so that frame still renders.
  EXPECT_EQ(get("/api/frame?frame=0&scale=4")->status, 200) << "a frame within the limit renders";
}

// A second server on the same port fails to start, saying why, and the first keeps every request.
TEST_F(PreviewServerTest, ThePortIsItsOwn) {
  try {
    // Made on the port already taken, the second server must throw UsageError with the quoted
    // reason. If it is made at all, the test fails.
    PreviewServer second(*session, server->port());
    ADD_FAILURE() << "a second server listens on port " << server->port();
  } catch (const UsageError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot listen on 127.0.0.1:" + std::to_string(server->port()) +
                                         ": another program listens there"),
              std::string::npos)
        << e.what();
  }
  // The first server then answers ten requests in a row.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(get("/api/scene")->status, 200);
}

// An upload the disk refuses (here a file-size limit) leaves nothing behind, and frames go on.
TEST_F(PreviewServerTest, AFailedUploadLeavesNothing) {
  stop();
  const std::filesystem::path temp =
      std::filesystem::temp_directory_path() / ("preview-upload-" + std::to_string(::getpid()));
  std::filesystem::create_directories(temp);
  const char* const oldTemp = ::getenv("TMPDIR");
  const std::string kept = oldTemp ? oldTemp : "";
  ::setenv("TMPDIR", temp.c_str(), 1);  // the session's private folder goes in here
  start(kLogo, 256 << 10);
  oldTemp != nullptr ? ::setenv("TMPDIR", kept.c_str(), 1) : ::unsetenv("TMPDIR");
  // privateFiles counts the entries inside each folder under temp, that is the files in the
  // session's private folder.
  const auto privateFiles = [&] {
    size_t n = 0;
    for (const auto& folder : std::filesystem::directory_iterator(temp))
      for ([[maybe_unused]] const auto& file : std::filesystem::directory_iterator(folder)) ++n;
    return n;
  };

  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // SIGXFSZ is ignored so that a write past the limit fails with "File too large" and does not end
  // the process. The limit is lowered to 4096 bytes only around the one upload, because it holds
  // for the whole process, server thread included.
  const auto oldAction = ::signal(SIGXFSZ, SIG_IGN);
  const rlimit small{4096, saved.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &small);
  const httplib::Result refused = client->Post("/api/source", withToken(), fileBytes(kLogo), "image/png");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldAction);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 500);
  EXPECT_EQ(errorOf(refused), "cannot keep the uploaded file: File too large");
  // The refused upload must leave no file behind.
  EXPECT_EQ(privateFiles(), 0u) << "the partial upload is removed";
  // Frames still render, and the same upload succeeds once the limit is restored.
  EXPECT_EQ(get("/api/frame?frame=0&scale=8")->status, 200);
  const httplib::Result later = client->Post("/api/source", withToken(), fileBytes(kLogo), "image/png");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->status, 200) << later->body;
  stop();
  std::filesystem::remove_all(temp);
  start(kLogo, 256 << 10);
}

// A still given on the command line is taken as written, # and all, as `stratova render` takes it, and the
// saved scene says so: render --scene of it gives the very frame.
TEST_F(PreviewServerTest, AStillsNameIsTakenAsWritten) {
  stop();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("preview-still-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The # in "take#1.png" must be read as part of the name and not as a frame number. The still
  // therefore renders at frame 3, and the saved scene marks it "still".
  const std::string still = (folder / "take#1.png").string();
  std::filesystem::copy_file(kLogo, still, std::filesystem::copy_options::overwrite_existing);
  start(still, 256 << 10);
  const httplib::Result frame = get("/api/frame?frame=3&scale=8");
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->status, 200) << frame->body;
  const std::string saved = get("/api/scene?save=1")->body;
  const nlohmann::json source = nlohmann::json::parse(saved).at("source");
  EXPECT_EQ(source.at("file"), still);
  EXPECT_EQ(source.at("still"), true);
  std::ofstream(folder / "scene.json") << saved;
  // The paths are put in single quotes for the shell. The render of the saved scene must give the
  // same bytes as the page's frame.
  const std::string command = std::string(STRATOVA_PROGRAM) + " render --quiet --scene '" +
                              (folder / "scene.json").string() + "' --frames 3 --downsample 8 -o '" +
                              (folder / "frame.png").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_TRUE(fileBytes((folder / "frame.png").string()) == frame->body);
  stop();
  std::filesystem::remove_all(folder);
  start(kLogo, 256 << 10);
}

}  // namespace
}  // namespace stratova::cli
