// The batch scripts of `stratova farm slurm`: their #SBATCH lines for given options, the checks of what
// may go on those lines, the split at the cluster's array size limit, and the task's command line read back
// by the render command's own flag parser.
#include "farm/farm_slurm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmd/stratova_app.h"
#include "examples/sample_sources.h"
#include "hostsim/module_loader.h"
#include "imageio/frame_range.h"
#include "imageio/image_files.h"
#include "imageio/tool_errors.h"
#include "scene/scene_file.h"
#include "sequence/video_sink.h"
#include "tests/imageio/straight_files.h"
#include "tests/imageio/test_folder.h"

namespace stratova::cli {
namespace {

namespace fs = std::filesystem;

// frameChunks cuts the frame list into chunks of at most the given number of frames and writes
// each chunk compactly. For example, 0, 5, 10, 15, 20 taken two at a time gives "0-5:5", "10-15:5"
// and "20". shellQuoted wraps the text in single quotes and writes each quote as '\'' (close,
// escaped quote, reopen), which leaves $HOME and the backticks literal.
TEST(FarmSlurm, ChunksAndScriptQuoting) {
  EXPECT_EQ(frameChunks(parseFrames("0-9"), 4), (std::vector<std::string>{"0-3", "4-7", "8-9"}));
  EXPECT_EQ(frameChunks(parseFrames("0-20:5"), 2), (std::vector<std::string>{"0-5:5", "10-15:5", "20"}));
  EXPECT_EQ(frameChunks(parseFrames("1,2,3,7,9"), 5), (std::vector<std::string>{"1-3,7-9:2"}));
  EXPECT_EQ(shellQuoted("it's $HOME `x`"), "'it'\\''s $HOME `x`'");
}

// The lines of a script up to `set -eu`: what sbatch reads as options.
std::vector<std::string> headerOf(const std::string& script) {
  // If the script has no `set -eu` line, every line is returned.
  std::vector<std::string> lines;
  std::istringstream in(script);
  for (std::string line; std::getline(in, line) && line != "set -eu";) lines.push_back(line);
  return lines;
}

// Strips the 8 characters of "#SBATCH " and keeps the script's order, which the expectations rely
// on.
std::vector<std::string> directivesOf(const std::string& script) {
  std::vector<std::string> lines;
  for (const std::string& line : headerOf(script))
    if (line.starts_with("#SBATCH ")) lines.push_back(line.substr(8));
  return lines;
}

// The words of a command line of a script as sh splits them: '…' unquoted, "…" kept as written (the script's
// own variables, such as "$frames").
std::vector<std::string> shellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  // Only single spaces separate words here. Quoted pieces and escaped characters join the word
  // being built, so 'it'\''s' reads back as it's.
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (line[i] == '\'' || line[i] == '"') {
      // Everything up to the matching quote is copied literally. Double-quoted text is not
      // expanded, which keeps "$frames" as the word $frames.
      const size_t close = line.find(line[i], i + 1);
      word += line.substr(i + 1, close - i - 1);
      i = close;
    } else if (line[i] == '\\') {
      word += line[++i];
    } else {
      word += line[i];
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// The words of the line of `script` that starts with `start`.
std::vector<std::string> lineWords(const std::string& script, const std::string& start) {
  // Searching for a newline before `start` matches only whole line starts. The first line, the
  // shebang, can never match.
  const size_t at = script.find("\n" + start);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no line starting with " << start << " in\n" << script;
    return {};
  }
  return shellWords(script.substr(at + 1, script.find('\n', at + 1) - at - 1));
}

// The task's command: the exec line's words after "exec", with "$frames" standing for `frames`.
std::vector<std::string> taskCommand(const std::string& script, const std::string& frames) {
  std::vector<std::string> words = lineWords(script, "exec ");
  // Drops the word "exec", leaving the program path first.
  if (!words.empty()) words.erase(words.begin());
  for (std::string& word : words)
    if (word == "$frames") word = frames;
  return words;
}

// Each test works in a fresh folder. The scene file name "my shot.json" holds a space, and the job
// name is derived from it as my_shot. Twenty frames in chunks of 4 make five tasks, "--array=0-4".
class FarmScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testFolder("stratova-farm-");
    fs::create_directories(dir);
    options.scene = path("my shot.json");
    options.frames = "0-19";
    options.chunk = 4;
    options.output = path("out/shot_####.png");
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  // The program and module paths are fixed here so that whole task commands can be compared word
  // for word.
  SlurmScripts scripts(long maxArraySize = kDefaultMaxArraySize) const {
    return slurmScripts(options, scene, parseFrames(options.frames), "/opt/stratova/bin/stratova",
                        "/opt/stratova/lib/module.so", maxArraySize);
  }

  fs::path dir;
  FarmOptions options;
  // The scene only supplies its composition. Its folder, /scenes, is the one that relative paths
  // in it are read against.
  Scene scene =
      parseScene(R"({"composition": {"width": 64, "height": 36, "frameRate": 23.976, "duration": 2}})",
                 "shot.json", "/scenes");
};

TEST_F(FarmScripts, EveryOptionIsAnSbatchLineOfTheScript) {
  struct Case {
    const char* what;
    void (*set)(FarmOptions&);
    std::vector<std::string> directives;
  };
  // The log path is double-quoted because the folder can hold spaces. %A_%a is left for Slurm to
  // fill in with each task's array job and index.
  const std::string log = "--output=\"" + path("out") + "/stratova-%A_%a.log\"";
  const std::string append = "--open-mode=append";
  const std::vector<Case> cases = {
      {"defaults: the name from the scene file's, the logs beside the frames, each attempt appended",
       [](FarmOptions&) {},
       {"--job-name=my_shot", log, append, "--array=0-4", "--ntasks=1"}},
      {"threads ask for CPUs; a limit on running tasks",
       [](FarmOptions& o) {
         // Threads become --cpus-per-task. A limit on running tasks is added to --array as "%2".
         o.threads = 3;
         o.maxRunning = 2;
       },
       {"--job-name=my_shot", "--cpus-per-task=3", log, append, "--array=0-4%2", "--ntasks=1"}},
      {"name, partition and further options in the order given",
       [](FarmOptions& o) {
         o.jobName = "shot-010_v2";
         o.partition = "render";
         // Options given through --sbatch come after the log lines and before --array, in the
         // order they were given.
         o.sbatch = {"--time=01:30:00", "--mem=8G", "--account=proj", "--qos=high", "--exclusive"};
       },
       {"--job-name=shot-010_v2", "--partition=render", log, append, "--time=01:30:00", "--mem=8G",
        "--account=proj", "--qos=high", "--exclusive", "--array=0-4", "--ntasks=1"}},
      {"a log folder of its own; an upstream job waited for, and the tasks cancelled should it fail",
       [](FarmOptions& o) {
         o.logFolder = "/shared/logs/shot 010";
         // A dependency also brings --kill-on-invalid-dep=yes, so the tasks are cancelled rather
         // than left waiting if the upstream job fails.
         o.dependency = "afterok:123,afterany:456";
       },
       {"--job-name=my_shot", "--output=\"/shared/logs/shot 010/stratova-%A_%a.log\"", append,
        "--dependency=afterok:123,afterany:456", "--kill-on-invalid-dep=yes", "--array=0-4", "--ntasks=1"}},
      {"--max-memory: each task asks Slurm for it and the program's own",
       [](FarmOptions& o) { o.maxMemoryMiB = 500; },
       {"--job-name=my_shot", log, append, "--mem=628M", "--array=0-4", "--ntasks=1"}},
  };
  for (const Case& c : cases) {
    // Each case starts again from the fixture's options, so one case's settings never leak into
    // the next.
    FarmOptions saved = options;
    c.set(options);
    const SlurmScripts s = scripts();
    ASSERT_EQ(s.arrays.size(), 1u) << c.what;
    EXPECT_EQ(directivesOf(s.arrays[0]), c.directives) << c.what << "\n" << s.arrays[0];
    // Nothing but the shebang, #SBATCH lines and comments before the script's commands.
    for (const std::string& line : headerOf(s.arrays[0]))
      EXPECT_TRUE(line == "#!/bin/sh" || line.starts_with("#SBATCH ") || line.starts_with("# ")) << line;
    EXPECT_TRUE(s.movie.empty()) << c.what;
    options = saved;
  }
}

TEST_F(FarmScripts, TheTaskCommandCarriesTheRenderFlags) {
  // These flags come after --skip-existing in the task command, in the order jobs, threads,
  // downsample.
  options.jobs = 2;
  options.threads = 3;
  options.downsample = 4;
  const std::vector<std::string> words = taskCommand(scripts().arrays[0], "8-11");
  EXPECT_EQ(words, (std::vector<std::string>{
                       "/opt/stratova/bin/stratova", "--module", "/opt/stratova/lib/module.so", "render",
                       "--scene", options.scene, "--frames", "8-11", "-o", options.output, "--skip-existing",
                       "--jobs", "2", "--threads", "3", "--downsample", "4"}));
  // A copy of the scene is read with the relative paths of the original; a memory limit reaches the render.
  options.maxMemoryMiB = 300;
  // The seventh argument, an empty list, marks every chunk as left. The eighth gives the folder
  // that the scene's relative paths are read against.
  const std::vector<std::string> copied =
      taskCommand(slurmScripts(options, scene, parseFrames(options.frames), "/opt/stratova/bin/stratova",
                               "/opt/stratova/lib/module.so", kDefaultMaxArraySize, {}, "/scenes/shot010")
                      .arrays[0],
                  "8-11");
  const std::vector<std::string> folder = {"--scene", options.scene, "--scene-folder", "/scenes/shot010"};
  EXPECT_NE(std::search(copied.begin(), copied.end(), folder.begin(), folder.end()), copied.end());
  // The render's limit is the 300 as given. Only the Slurm request adds the program's own 128 MiB
  // to it.
  EXPECT_EQ(std::vector<std::string>(copied.end() - 2, copied.end()),
            (std::vector<std::string>{"--max-memory", "300"}));
}

// The exec line of the script, read back as sh reads it, given to the render command's own parser: it
// renders the task's chunk at the asked resolution, and run again leaves the frames it has alone.
TEST_F(FarmScripts, TheRenderCommandRunsTheTaskLine) {
  // Composition 64 x 36 at 10 frames per second for 2 seconds, so Downsample 2 renders 32 x 18
  // frames. The output path holds a quote, a space and $x to prove they survive the script's
  // quoting.
  writeImageFile(path("logo.png"), straightOf(samples::logoWithHoles(48, 40)), 8);
  std::ofstream(options.scene)
      << R"({"composition": {"width": 64, "height": 36, "frameRate": 10, "duration": 2},
    "source": "logo.png", "controls": {"Depth": 20}})";
  scene = readSceneFile(options.scene);
  options.output = path("o'ut $x/shot_####.png");
  options.downsample = 2;
  options.threads = 1;
  const std::string script = slurmScripts(options, scene, parseFrames(options.frames), "stratova",
                                          hostsim::defaultModulePath(), kDefaultMaxArraySize)
                                 .arrays[0];
  std::vector<std::string> words = taskCommand(script, "5-7");
  ASSERT_FALSE(words.empty());
  // Drops the program name, so the remaining words start with --module, as runStratova expects.
  words.erase(words.begin());
  std::ostringstream out, err;
  ASSERT_EQ(runStratova(words, out, err), 0) << err.str();
  for (long f : {5, 6, 7}) {
    const FileImage frame = readImageFile(framePath(options.output, f));
    EXPECT_EQ(frame.width, 32);
    EXPECT_EQ(frame.height, 18);
  }
  // Frames 4 and 8 belong to the neighbouring chunks and must not be rendered.
  EXPECT_FALSE(fs::exists(framePath(options.output, 4)));
  EXPECT_FALSE(fs::exists(framePath(options.output, 8)));

  // A task run again renders only its missing frames.
  fs::remove(framePath(options.output, 6));
  const auto written5 = fs::last_write_time(framePath(options.output, 5));
  // Frame 7 is replaced by four bytes that are not an image. The rerun must leave it alone, which
  // shows that the existing frames are judged by their files being there, not by their content.
  std::ofstream(framePath(options.output, 7), std::ios::trunc) << "kept";
  ASSERT_EQ(runStratova(words, out, err), 0) << err.str();
  EXPECT_EQ(fs::last_write_time(framePath(options.output, 5)), written5);
  EXPECT_EQ(fs::file_size(framePath(options.output, 7)), 4u);
  EXPECT_EQ(readImageFile(framePath(options.output, 6)).width, 32);
}

// The command's flags, as a user writes them, reach the printed scripts; a dry run creates nothing.
TEST_F(FarmScripts, TheFlagsReachTheDryRunScripts) {
  writeImageFile(path("logo.png"), straightOf(samples::logoWithHoles(48, 40)), 8);
  std::ofstream(options.scene)
      << R"({"composition": {"width": 64, "height": 36, "frameRate": 10, "duration": 2},
    "source": "logo.png"})";
  std::ostringstream out, err;
  ASSERT_EQ(runStratova({"farm",
                         "slurm",
                         "--sbatch",
                         "--time=00:10:00",
                         options.scene,
                         "--frames",
                         "0-19",
                         "--chunk",
                         "8",
                         "-o",
                         options.output,
                         "--sbatch=--mem=2G",
                         "--threads",
                         "2",
                         "--downsample",
                         "2",
                         "--job-name",
                         "shot",
                         "--max-running",
                         "1",
                         "--movie",
                         path("movie/shot.mov"),
                         "--prores",
                         "422hq",
                         "--dry-run"},
                        out, err),
            0)
      << err.str();
  const std::string printed = out.str();
  // A dry run prints the array script and then the movie script. The second "#!/bin/sh", searched
  // for after position 0, is where the movie script starts.
  const size_t movie = printed.find("#!/bin/sh", 1);
  ASSERT_NE(movie, std::string::npos) << printed;
  const std::string array = printed.substr(0, movie);
  const std::string log = "--output=\"" + path("out") + "/stratova-%A_%a.log\"";
  // Twenty frames in chunks of 8 make three tasks, 0-2, and --max-running 1 adds "%1". --sbatch
  // works both with its value as the next word and joined by "=".
  EXPECT_EQ(directivesOf(array),
            (std::vector<std::string>{"--job-name=shot", "--cpus-per-task=2", log, "--open-mode=append",
                                      "--time=00:10:00", "--mem=2G", "--array=0-2%1", "--ntasks=1"}));
  const std::vector<std::string> task = taskCommand(array, "0-7");
  // --sbatch=--mem=2G leaves each render 2048 MiB less the program's own 128.
  EXPECT_EQ(std::vector<std::string>(task.end() - 6, task.end()),
            (std::vector<std::string>{"--threads", "2", "--downsample", "2", "--max-memory", "1920"}));
  EXPECT_EQ(directivesOf(printed.substr(movie))[0], "--job-name=shot-movie");
  const std::vector<std::string> encode = taskCommand(printed.substr(movie), "");
  const std::vector<std::string> profile = {"--prores", "422hq"};
  EXPECT_NE(std::search(encode.begin(), encode.end(), profile.begin(), profile.end()), encode.end())
      << "--prores 422hq reaches the movie job";
  // The dry run must not create the output or movie folders.
  EXPECT_FALSE(fs::exists(path("out")));
  EXPECT_FALSE(fs::exists(path("movie")));
}

// Only the chunks with frames left are tasks, each numbered by its chunk's place in its array of at most
// MaxArraySize chunks; with --max-running every array after the first waits for the one before, so that
// the limit holds for the whole shot.
TEST_F(FarmScripts, ChunksLeftMakeTasksOfArraysOfAtMostTheSizeLimit) {
  struct Case {
    std::string frames;
    long chunk, maxArraySize;
    // Each character stands for one chunk, in order.
    std::string left;                 // '1' for a chunk with frames left; empty: all of them
    std::vector<std::string> arrays;  // each array's --array value
  };
  const std::vector<Case> cases = {
      {"0-19", 4, 1001, "", {"0-4"}},        {"0-19", 4, 5, "", {"0-4"}},
      {"0-19", 4, 4, "", {"0-3", "0"}},      {"0-19", 1, 8, "", {"0-7", "0-7", "0-3"}},
      {"0-19", 4, 1001, "01101", {"1-2,4"}}, {"0-19", 2, 4, "1111000011", {"0-3", "0-1"}},
      {"0-19", 2, 4, "0000000001", {"1"}},   {"0-19", 4, 1001, "00000", {}},
  };
  for (const Case& c : cases) {
    options.frames = c.frames;
    options.chunk = c.chunk;
    const std::vector<std::string> chunks = frameChunks(parseFrames(c.frames), c.chunk);
    std::vector<bool> left;
    for (const char flag : c.left) left.push_back(flag == '1');
    // Both without a limit on running tasks and with one, so that chaining is seen both on and
    // off.
    for (const int maxRunning : {0, 3}) {
      options.maxRunning = maxRunning;
      const SlurmScripts s = slurmScripts(options, scene, parseFrames(options.frames), "stratova",
                                          "module.so", c.maxArraySize, left);
      const std::string what = c.frames + " by " + std::to_string(c.chunk) + ", left " + c.left;
      ASSERT_EQ(s.arrays.size(), c.arrays.size()) << what;
      // Every chunk left once, in order, as task (chunk's place in its array of the size limit).
      std::vector<std::string> expected, tasks;
      for (size_t i = 0; i < chunks.size(); ++i)
        if (left.empty() || left[i])
          expected.push_back(std::to_string(i % static_cast<size_t>(c.maxArraySize)) + " " + chunks[i]);
      for (size_t a = 0; a < s.arrays.size(); ++a) {
        const std::vector<std::string> d = directivesOf(s.arrays[a]);
        const std::string array =
            "--array=" + c.arrays[a] + (maxRunning > 0 ? "%" + std::to_string(maxRunning) : "");
        EXPECT_NE(std::find(d.begin(), d.end(), array), d.end()) << what << "\n" << s.arrays[a];
        // Only arrays after the first wait on a placeholder for the one before them, and only when
        // a limit is set. Without the chain, each array's own limit would allow several arrays'
        // tasks to run at once.
        const bool chained =
            std::find(d.begin(), d.end(), "--dependency=afterany:@PREVIOUS_ARRAY@") != d.end();
        EXPECT_EQ(chained, maxRunning > 0 && a > 0) << what << "\n" << s.arrays[a];
        std::istringstream in(s.arrays[a]);
        // A case line looks like "  N) frames='chunk'". The text from the third character up to
        // ")" is the task index, and the text between the quotes is the chunk.
        for (std::string line; std::getline(in, line);)
          if (const size_t at = line.find(") frames='"); at != std::string::npos)
            tasks.push_back(line.substr(2, at - 2) + " " +
                            line.substr(at + 10, line.find('\'', at + 10) - at - 10));
      }
      EXPECT_EQ(tasks, expected) << what;
    }
  }
  // A size limit of 0 leaves no room for any task and is refused.
  EXPECT_THROW(scripts(0), UsageError);
}

TEST(FarmSlurm, SbatchOptionsStayOneOptionEach) {
  // Characters that Slurm values need, such as &, |, [ ], @, ':' and a leading minus, are
  // accepted.
  for (const std::string good :
       {"--time=01:00:00", "--time=1-00:00:00", "--mem=8G", "--account=proj_1", "--qos=high", "--gres=gpu:1",
        "--constraint=a&b|c", "--exclude=node[1-3]", "--exclusive", "--mail-user=a@b.org", "--nice=-5"})
    EXPECT_NO_THROW(checkSbatchOption(good)) << good;
  struct Bad {
    std::string option;
    std::string mentions;
  };
  // Rejected are: anything that would break the #SBATCH line or add a line to it (control
  // characters, spaces, quotes, backslashes, '#'); anything not written as --name=value with a
  // value; options the command sets itself, even when abbreviated as --arr or --part; and options
  // that change what sbatch does with the script or prints.
  const std::vector<Bad> bad = {
      {"--time=1\n#SBATCH --array=0-1", "control character"},
      {"--comment=two words", "space"},
      {"--comment=\"x", "quote"},
      {"--comment=it's", "quote"},
      {"--comment=a\\b", "backslash"},
      {"--comment=x#y", "'#'"},
      {"--time=", "empty"},
      {"-t=5", "--name=value"},
      {"time=5", "--name=value"},
      {"--Time=5", "--name=value"},
      {"--", "--name=value"},
      {"--time 5", "--name=value"},
      {"--array=0-3", "--max-running"},
      {"--arr=0-3", "--max-running"},
      {"--output=/tmp/x", "--log-folder"},
      {"--open-mode=truncate", "appended"},
      {"--kill-on-invalid-dep=no", "cancelled"},
      {"--job-name=x", "--job-name"},
      {"--part=gpu", "--partition"},
      {"--cpus-per-task=4", "--threads"},
      {"--dependency=afterok:1", "--dependency"},
      {"--wrap=ls", "batch script"},
      {"--parsable", "job ids"},
  };
  for (const Bad& b : bad) {
    try {
      checkSbatchOption(b.option);
      ADD_FAILURE() << "accepted " << b.option;
    } catch (const UsageError& e) {
      // Each message must name --sbatch and point at the rule that was broken.
      EXPECT_NE(std::string(e.what()).find("--sbatch"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(b.mentions), std::string::npos) << e.what();
    }
  }
}

TEST_F(FarmScripts, NamesAndPartitionsAreChecked) {
  // Job names with a space, a newline or a quote, or starting with '#', are refused. So is a
  // partition that would add a directive line.
  for (const std::string name : {"a b", "a\nb", "x'y", "#1"}) {
    options.jobName = name;
    EXPECT_THROW(scripts(), UsageError) << name;
  }
  options.jobName.clear();
  options.partition = "gpu\n#SBATCH --array=0";
  EXPECT_THROW(scripts(), UsageError);
  options.partition.clear();
  options.sbatch = {"--mem=1G", "--comment=a b"};
  // One bad entry among valid --sbatch options is enough to refuse the whole command.
  EXPECT_THROW(scripts(), UsageError);
}

TEST(FarmSlurm, MaxArraySizeFromTheClusterConfiguration) {
  // The key must match the whole word, and the spaces around "=" are optional. An explicit 0 is
  // read as 0; refusing it is left to slurmScripts.
  EXPECT_EQ(
      maxArraySizeIn("Configuration data as of 2026-12-14T04:00:00\nMailProg                = /bin/true\n"
                     "MaxArraySize            = 1001\nMaxDBDMsgs              = 20024\n"),
      1001);
  EXPECT_EQ(maxArraySizeIn("MaxArraySize = 4\n"), 4);
  EXPECT_EQ(maxArraySizeIn("MaxArraySize=0\n"), 0);
  EXPECT_EQ(maxArraySizeIn("MaxJobCount = 10000\n"), std::nullopt);
  EXPECT_EQ(maxArraySizeIn("MaxArraySizeX = 3\nXMaxArraySize = 3\n"), std::nullopt);
  EXPECT_EQ(maxArraySizeIn("MaxArraySize = many\n"), std::nullopt);
  EXPECT_EQ(maxArraySizeIn(""), std::nullopt);
}

TEST(FarmSlurm, SlurmMemorySizes) {
  // A bare number is MiB. K, M, G and T scale by 1024 in either case, so 2048K is 2 MiB. Zero, a
  // sign, a fraction, a two-letter unit or a unit alone are refused.
  const std::vector<std::pair<std::string, std::optional<uint64_t>>> cases = {{"60", 60},
                                                                              {"60M", 60},
                                                                              {"8G", 8192},
                                                                              {"8g", 8192},
                                                                              {"2048K", 2},
                                                                              {"1T", 1048576},
                                                                              {"0", std::nullopt},
                                                                              {"0G", std::nullopt},
                                                                              {"", std::nullopt},
                                                                              {"8GB", std::nullopt},
                                                                              {"G", std::nullopt},
                                                                              {"-5M", std::nullopt},
                                                                              {"1.5G", std::nullopt}};
  for (const auto& [text, mib] : cases) EXPECT_EQ(slurmMemoryMiB(text), mib) << text;
}

// --max-memory and an --sbatch=--mem (or --mem-per-cpu, times the CPUs a task asks for) fit together: the
// tasks' limit is what Slurm is asked for less the program's own 128 MiB.
TEST_F(FarmScripts, MemoryOptionsFitTogether) {
  struct Case {
    uint64_t maxMemory;
    std::vector<std::string> sbatch;
    int threads;
    std::string taskLimit;  // each task's --max-memory; empty: none; "refused"
  };
  // The program keeps 128 MiB for itself. --mem=1G leaves 1024 - 128 = 896, and --mem-per-cpu=200M
  // with 3 CPUs leaves 600 - 128 = 472. With --max-memory 500 the request needs 628: --mem=600M
  // falls short, while 400M per CPU on 2 CPUs (800) is enough. --mem=0 sets no limit, and
  // --mem=100M leaves nothing after the 128.
  const std::vector<Case> cases = {
      {0, {}, 0, ""},
      {0, {"--mem=1G"}, 0, "896"},
      {0, {"--mem-per-cpu=200M"}, 3, "472"},
      {0, {"--mem=0"}, 0, ""},
      {0, {"--mem=100M"}, 0, "refused"},
      {500, {}, 0, "500"},
      {500, {"--mem=1G"}, 0, "500"},
      {500, {"--mem=600M"}, 0, "refused"},
      {500, {"--mem-per-cpu=400M"}, 2, "500"},
      {500, {"--mem-per-cpu=300M"}, 2, "refused"},
  };
  for (const Case& c : cases) {
    options.maxMemoryMiB = c.maxMemory;
    options.sbatch = c.sbatch;
    options.threads = c.threads;
    const std::string what = std::to_string(c.maxMemory) + (c.sbatch.empty() ? "" : " " + c.sbatch[0]);
    // A refused setting has no script to read, so only the throw is checked.
    if (c.taskLimit == "refused") {
      EXPECT_THROW(scripts(), UsageError) << what;
      continue;
    }
    const std::vector<std::string> words = taskCommand(scripts().arrays[0], "0-3");
    const auto at = std::find(words.begin(), words.end(), "--max-memory");
    EXPECT_EQ(at == words.end() ? "" : *(at + 1), c.taskLimit) << what;
  }
}

TEST_F(FarmScripts, TheMovieJobEncodesTheFramesAfterEveryArray) {
  options.frames = "10-29";
  options.movie = path("movies/shot%1.mp4");
  // A % in the frames' folder would be expanded by Slurm in a log path, so no --output line is
  // written. The five chunks of 4 under a limit of 4 make two arrays.
  options.output = path("out/100%/shot_##.png");
  options.threads = 2;
  options.sbatch = {"--time=00:10:00", "--mem=4G"};
  options.movieSbatch = {"--mem=16G", "--qos=movie"};
  options.dependency = "afterok:77";
  const SlurmScripts s = scripts(4);
  ASSERT_EQ(s.arrays.size(), 2u);
  // The frames' folder holds a %, so the logs are left to Slurm's default place rather than expanded; the
  // movie job's own options replace those of --sbatch by their name; it waits for the shot's dependency
  // and every array.
  EXPECT_EQ(directivesOf(s.movie),
            (std::vector<std::string>{"--job-name=my_shot-movie", "--cpus-per-task=2", "--open-mode=append",
                                      "--time=00:10:00", "--mem=16G", "--qos=movie",
                                      "--dependency=afterok:77,afterok:@ARRAY_JOBS@",
                                      "--kill-on-invalid-dep=yes", "--ntasks=1"}))
      << s.movie;
  // The frames are encoded by the program's own encode command, from the same scene the tasks read.
  EXPECT_EQ(taskCommand(s.movie, ""),
            (std::vector<std::string>{"/opt/stratova/bin/stratova", "--module", "/opt/stratova/lib/module.so",
                                      "encode", "--scene", options.scene, "--frames", "10-29", "-i",
                                      options.output, "-o", options.movie}));
  // With every frame written, the movie job alone, waiting for nothing of this submission.
  const SlurmScripts alone = slurmScripts(options, scene, parseFrames(options.frames), "stratova",
                                          "module.so", 4, std::vector<bool>(5, false));
  // With no chunk left there are no arrays, and the movie job depends only on the shot's own
  // dependency.
  EXPECT_TRUE(alone.arrays.empty());
  const std::vector<std::string> d = directivesOf(alone.movie);
  EXPECT_NE(std::find(d.begin(), d.end(), "--dependency=afterok:77"), d.end()) << alone.movie;

  // --crf and --prores reach the encoding.
  struct Encoding {
    std::string movie;
    VideoChoices choices;
    std::vector<std::string> tail;
  };
  for (const Encoding& e :
       std::vector<Encoding>{{"shot.mp4", {30, std::nullopt}, {"--crf", "30"}},
                             {"shot.mov", {}, {}},
                             {"shot.mov", {std::nullopt, VideoCodec::ProRes422Hq}, {"--prores", "422hq"}},
                             {"shot.mov", {std::nullopt, VideoCodec::ProRes4444}, {"--prores", "4444"}}}) {
    options.movie = path(e.movie);
    options.video = e.choices;
    const std::vector<std::string> words = taskCommand(scripts().movie, "");
    // The encode command ends with -o and the movie, followed by the encoding's own flags, if any.
    std::vector<std::string> tail = {"-o", options.movie};
    tail.insert(tail.end(), e.tail.begin(), e.tail.end());
    ASSERT_GE(words.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(words.end() - static_cast<long>(tail.size()), words.end()), tail)
        << e.movie;
  }
  options.movie.clear();
  options.video = {20, std::nullopt};
  // --crf is refused without a movie, and for a .mov.
  EXPECT_THROW(scripts(), UsageError) << "--crf without --movie";
  options.movie = path("shot.mov");
  EXPECT_THROW(scripts(), UsageError) << "--crf for a .mov";
  options.video = {};

  for (const auto& [frames, movie] : std::vector<std::pair<std::string, std::string>>{
           {"0-19:2", "a.mp4"}, {"0-4,6-9", "a.mp4"}, {"0-19", "a.png"}, {"0-19", "a.gif"}}) {
    options.frames = frames;
    options.movie = path(movie);
    EXPECT_THROW(scripts(), UsageError) << frames << " " << movie;
  }
  options.movie.clear();
  options.frames = "0-19";
  // A dependency with a '?', a space or a quote is refused.
  for (const std::string dependency : {"afterok:1?afterok:2", "afterok:1 afterok:2", "after'ok"}) {
    options.dependency = dependency;
    EXPECT_THROW(scripts(), UsageError) << dependency;
  }
}

}  // namespace
}  // namespace stratova::cli
