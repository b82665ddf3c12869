// Temporary files in folders that others share: names that no other process takes, whatever its process id;
// writing that no name swapped in the folder can redirect; and the tidying of what killed runs left, which
// never touches a live writer's temporary nor another machine's.
#include "imageio/temporary_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "imageio/cleanup_on_signal.h"
#include "imageio/temporary_name.h"
#include "tests/imageio/test_folder.h"

namespace stratova::cli {
namespace {

namespace fs = std::filesystem;

class TemporaryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testFolder("stratova-temporaries-");
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  void text(const std::string& name, const std::string& contents) const {
    std::ofstream(path(name), std::ios::binary) << contents;
  }
  // The names in the test's folder that start with `prefix`.
  std::set<std::string> namesStartingWith(const std::string& prefix) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename().string().starts_with(prefix))
        names.insert(entry.path().filename().string());
    return names;
  }
  fs::path dir;
};

void writeAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST_F(TemporaryFiles, NamesCarryTheFileTheHostAndARandomPart) {
  const std::string host = hostNameForTemporaries();
  EXPECT_FALSE(host.empty());
  EXPECT_EQ(host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_"),
            std::string::npos)
      << host;
  // Two at once for one file, in one process: two names, both telling the file and the host.
  const TemporaryFile first(path("f.png"));
  const TemporaryFile second(path("f.png"));
  const std::set<std::string> names = namesStartingWith(".stratova-");
  ASSERT_EQ(names.size(), 2u);
  for (const std::string& name : names) {
    EXPECT_TRUE(name.starts_with(temporaryNamePrefix("f.png", host))) << name;
    const std::optional<TemporaryNameParts> parts = partsOfTemporaryName(name);
    ASSERT_TRUE(parts) << name;
    EXPECT_EQ(parts->host, host);
    EXPECT_EQ(parts->hash, fileNameHash("f.png"));
  }
  EXPECT_NE(fileNameHash("f.png"), fileNameHash("g.png"));
  for (const char* notOne : {".stratova-1-3.tmp", "f.png", ".stratova-0123456789abcdef-h-abcde",
                             ".stratova-0123456789abcdeX-host-abcdef"})
    EXPECT_FALSE(partsOfTemporaryName(notOne)) << notOne;
  EXPECT_EQ(partsOfTemporaryName(".stratova-0123456789abcdef-node-7.cluster-Ab3dE9")->host, "node-7.cluster");
}

// Another user of the folder moves the temporary away and puts a link to a file of the writer's in its
// place, with the file's name inside: the bytes still go into the temporary, the rename takes the
// temporary's file, and the linked file stays as it was.
TEST_F(TemporaryFiles, ANameSwappedInTheFolderRedirectsNothing) {
  fs::create_directories(path("victim"));
  text("victim/private.txt", "the user's own file");
  const TemporaryFile probe(path("probe.png"));
  const std::string innerName = fs::path(probe.path()).filename().string();
  fs::create_directories(path("trap"));
  fs::create_symlink(path("victim/private.txt"), path("trap") + "/" + innerName);

  TemporaryFile file(path("out.png"));
  const fs::path temporary = fs::path(file.path()).parent_path();
  fs::rename(temporary, path("moved-away"));
  fs::create_directory_symlink(path("trap"), temporary);
  writeAll(file.descriptor(), "pixels");
  file.commit();
  EXPECT_EQ(bytesOf(path("victim/private.txt")), "the user's own file");
  EXPECT_FALSE(fs::is_symlink(path("out.png")));
  EXPECT_EQ(bytesOf(path("out.png")), "pixels");
}

// What the tidying finds beside the files it is given, one case per kind, all in one folder.
TEST_F(TemporaryFiles, OnlyTheUnlockedOnesOfThisMachinesOwnFilesAreRemoved) {
  const std::string host = hostNameForTemporaries();
  // A writer in a process of its own: makes the temporary, writes a little, then either dies by SIGKILL
  // (nothing removes its temporary) or waits until told to finish and commits.
  struct Writer {
    pid_t pid = -1;
    int ready = -1, go = -1;
  };
  const auto startWriter = [&](const std::string& target, bool killed) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return Writer{};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      try {
        TemporaryFile file(target);
        if (::write(file.descriptor(), "half a frame", 12) != 12) ::_exit(2);
        if (killed) ::kill(::getpid(), SIGKILL);
        char c = 0;
        if (::write(ready[1], "r", 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(3);
        file.commit();
      } catch (...) {
        ::_exit(4);
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    return Writer{pid, ready[0], go[1]};
  };
  const auto exitOf = [](pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // Left by hand as a machine or a process would leave it: a folder, maybe with the file.
  const auto leave = [&](const std::string& name, bool withFile) {
    fs::create_directory(path(name));
    fs::permissions(path(name), fs::perms::owner_all);
    if (withFile) text(name + "/partial", "half a frame");
  };

  struct Case {
    std::string target;
    std::string what;
    bool removed;
  };
  std::vector<Case> cases;
  // Killed while writing: removed.
  const Writer killed = startWriter(path("killed.png"), true);
  cases.push_back({"killed.png", "a killed writer's", true});
  // Live, holding its lock: kept, and its writer then finishes.
  const Writer live = startWriter(path("live.png"), false);
  char c = 0;
  ASSERT_EQ(::read(live.ready, &c, 1), 1);
  cases.push_back({"live.png", "a live writer's", false});
  // Made on another machine (its lock may be invisible here): kept.
  leave(temporaryNamePrefix("remote.png", "other-node") + "Ab12Cd", true);
  cases.push_back({"remote.png", "another machine's", false});
  // Killed before its file was made: an empty folder, removed.
  leave(temporaryNamePrefix("empty.png", host) + "Zz99Yy", false);
  cases.push_back({"empty.png", "an empty one", true});
  // A file the run does not write: kept.
  const Writer other = startWriter(path("other.png"), true);
  cases.push_back({"other.png", "another file's", false});
  EXPECT_EQ(exitOf(killed.pid), -1);
  EXPECT_EQ(exitOf(other.pid), -1);

  std::vector<std::string> targets;
  for (const Case& k : cases)
    if (k.target != "other.png") targets.push_back(path(k.target));
  removeStaleTemporaries(targets);
  for (const Case& k : cases) {
    const bool left =
        !namesStartingWith(temporaryNamePrefix(k.target, k.what == "another machine's" ? "other-node" : host))
             .empty();
    EXPECT_EQ(left, !k.removed) << k.what;
  }
  // The live writer was not disturbed: it renames its file into place.
  ASSERT_EQ(::write(live.go, "g", 1), 1);
  EXPECT_EQ(exitOf(live.pid), 0);
  EXPECT_EQ(bytesOf(path("live.png")), "half a frame");
  for (const Writer& w : {killed, live, other}) {
    ::close(w.ready);
    ::close(w.go);
  }
}

// An interrupt while a file is written into a private folder of the caller's own (as the preview keeps
// one), which was registered before the file: the cleanup removes the file's temporary and then the folder.
TEST_F(TemporaryFiles, AnInterruptRemovesAFolderRegisteredBeforeTheFilesInIt) {
  const std::string folder = path("session");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    installInterruptCleanup();
    try {
      std::filesystem::create_directory(folder);
      {
        const auto lock = lockCleanupRegistry();
        registerTemporaryFile(folder);
      }
      const TemporaryFile file(folder + "/frame.png");
      if (::write(file.descriptor(), "half a frame", 12) != 12 || ::write(ready[1], "r", 1) != 1) ::_exit(2);
      for (;;) ::pause();
    } catch (...) {
      ::_exit(3);
    }
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(fs::exists(folder)) << "the folder was left";
}

}  // namespace
}  // namespace stratova::cli
