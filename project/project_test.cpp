#include "project/project.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

#include "core/text.h"
#include "project/project_files.h"
#include "tests/support/test_folder.h"

namespace kelvorn {
namespace {

namespace fs = std::filesystem;

// One file of a tree: its path below the temporary folder and its text; a
// text starting with "->" makes a symbolic link to what follows.
struct File {
  const char* path;
  std::string text;
};

// The account that owns the files the tests write.
std::optional<std::uint32_t> ownAccount() {
#ifdef _WIN32
  return std::nullopt;
#else
  return ::geteuid();
#endif
}

std::string padded(std::string json, std::size_t size) {
  json.insert(json.size() - 1, size - json.size(), ' ');
  return json;
}

TEST(Project, FolderTreesGiveTheNearestProjectsName) {
  const std::string pom =
      "<?xml version=\"1.0\"?>\n<!-- <artifactId>comment</artifactId> -->\n"
      "<project xmlns=\"http://maven.apache.org/POM/4.0.0\">\n"
      "  <parent><groupId>g</groupId><artifactId>parent-pom</artifactId></parent>\n"
      "  <artifactId>orders</artifactId>\n"
      "  <dependencies><dependency><artifactId>lib</artifactId></dependency></dependencies>\n"
      "</project>\n";
  struct Case {
    const char* name;
    std::vector<File> files;
    const char* cwd;  // below the temporary folder; "home" is the home folder
    const char* program;
    const char* want;
  } cases[] = {
      {"package.json two levels up",
       {{"home/w/shop/package.json", R"({"scripts":{"name":"x"},"name":"shop-api"})"},
        {"home/w/shop/src/routes/a.js", ""}},
       "home/w/shop/src/routes",
       "node",
       "shop-api"},
      {"pyproject's [project] table",
       {{"home/py/pyproject.toml",
         "[tool.poetry]\nname = \"other\"\n\n[project]\n# the app\nname = 'py-app' # ok\n"}},
       "home/py",
       "python3.11",
       "py-app"},
      {"Cargo's [package] table",
       {{"home/rs/Cargo.toml", "[dependencies]\nname = \"dep\"\n[package]\nname = \"crate-x\"\n"}},
       "home/rs",
       "crate-x",
       "crate-x"},
      {"go.mod module",
       {{"home/go/go.mod", "// c\nmodule example.com/svc // the service\n\ngo 1.22\n"}},
       "home/go",
       "svc",
       "example.com/svc"},
      {"one csproj",
       {{"home/cs/Billing.csproj", "<Project/>"}, {"home/cs/Suite.sln", ""}},
       "home/cs",
       "dotnet.exe",
       "Billing"},
      {"one sln", {{"home/sl/Suite.sln", ""}}, "home/sl", "Suite.exe", "Suite"},
      {"two csproj name nothing, the runtime its folder",
       {{"home/two/A.csproj", ""}, {"home/two/B.csproj", ""}},
       "home/two",
       "dotnet",
       "two"},
      {"pom's own artifactId, not its parent's",
       {{"home/jv/pom.xml", pom}},
       "home/jv",
       "java",
       "orders"},
      {"malformed package.json gives no name",
       {{"home/m/package.json", R"({"name":"outer"})"}, {"home/m/in/package.json", "{\"name\":"}},
       "home/m/in",
       "node",
       ""},
      {"malformed pom gives no name",
       {{"home/p/pom.xml", "<project><artifactId>x</groupId></project>"}},
       "home/p",
       "java",
       ""},
      {"file over 64 KiB gives no name",
       {{"home/big/package.json", padded(R"({"name":"big"})", kProjectFileLimit + 1)}},
       "home/big",
       "node",
       ""},
      {"file of 64 KiB is read",
       {{"home/full/package.json", padded(R"({"name":"full"})", kProjectFileLimit)}},
       "home/full",
       "node",
       "full"},
      {"symbolic link loop is no file",
       {{"home/l/package.json", R"({"name":"outer"})"},
        {"home/l/in/package.json", "->package.json"}},
       "home/l/in",
       "node",
       "outer"},
      {"nameless package.json ends the search",
       {{"home/n/package.json", R"({"name":"outer"})"}, {"home/n/in/package.json", "{}"}},
       "home/n/in",
       "bun",
       ""},
      {"home's own files are never read",
       {{"home/package.json", R"({"name":"global"})"}, {"home/plain/x", ""}},
       "home/plain",
       "node",
       "plain"},
      {"other programs get no folder name", {{"home/plain2/x", ""}}, "home/plain2", "nginx", ""},
      {"home itself is no project",
       {{"home/package.json", R"({"name":"global"})"}},
       "home",
       "node",
       ""},
      {"six levels are searched",
       {{"home/deep/package.json", R"({"name":"deep"})"}, {"home/deep/1/2/3/4/5/x", ""}},
       "home/deep/1/2/3/4/5",
       "nginx",
       "deep"},
      {"the seventh is not",
       {{"home/far/package.json", R"({"name":"far"})"}, {"home/far/1/2/3/4/5/6/x", ""}},
       "home/far/1/2/3/4/5/6",
       "python",
       "6"},
      {"outside home the search goes to the root",
       {{"srv/package.json", R"({"name":"srv-app"})"}, {"srv/a/x", ""}},
       "srv/a",
       "node",
       "srv-app"},
  };
  for (const Case& c : cases) {
    testing::TempFolder tmp("project");
    bool linked = true;
    for (const File& f : c.files) {
      const fs::path p = tmp.path / f.path;
      fs::create_directories(p.parent_path());
      if (f.text.starts_with("->")) {
        std::error_code ec;
        fs::create_symlink(f.text.substr(2), p, ec);
        linked = !ec;
      } else {
        std::ofstream(p, std::ios::binary) << f.text;
      }
    }
    if (!linked) {
#ifdef _WIN32
      // Windows lets only administrators and developer mode make links,
      // and wine none: the case is Linux's.
      std::cout << "[ SKIPPED  ] " << c.name << ": cannot make a symbolic link here\n";
#else
      ADD_FAILURE() << c.name << ": cannot make a symbolic link here";
#endif
      continue;
    }
    fs::create_directories(tmp.path / c.cwd);
    EXPECT_EQ(projectName(pathToUtf8(tmp.path / c.cwd), c.program, pathToUtf8(tmp.path / "home"),
                          ownAccount()),
              c.want)
        << c.name;
  }
}

#ifndef _WIN32
// Another account's listener works in a folder it prepared for a Kelvorn
// run as root: its package.json links to a file only root may read, to a
// kernel file whose read never ends, or is a FIFO, or belongs to someone
// else. None of them may name the project, and none may hold the lookup up.
TEST(Project, HostileFilesNameNothingAndHoldNothingUp) {
  const bool root = ::geteuid() == 0;
  constexpr std::uint32_t kOther = 54321;  // the listener's account
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> plant;  // makes dir/package.json
    std::optional<std::uint32_t> owner;              // the process's account
    bool needsRoot;
  } cases[] = {
      {"a link to a file only root reads",
       [](const fs::path& dir) {
         const fs::path secret = dir.parent_path() / "secret.json";
         std::ofstream(secret) << R"({"name":"root-only"})";
         fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
         fs::create_symlink(secret, dir / "package.json");
       },
       ownAccount(), false},
      {"a link to /proc/kmsg",
       [](const fs::path& dir) { fs::create_symlink("/proc/kmsg", dir / "package.json"); },
       kOther, true},
      {"a FIFO",
       [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "package.json").c_str(), 0666), 0); },
       kOther, false},
      {"a file of an account other than the listener's",
       [](const fs::path& dir) { std::ofstream(dir / "package.json") << R"({"name":"not-yours"})"; },
       kOther, false},
      {"the listener's account unknown",
       [](const fs::path& dir) { std::ofstream(dir / "package.json") << R"({"name":"unknown"})"; },
       std::nullopt, false},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && !root) {
      std::cout << "[ SKIPPED  ] " << c.name << ": needs root\n";
      continue;
    }
    testing::TempFolder tmp("project-hostile");
    const fs::path dir = tmp.path / "srv" / "app";
    fs::create_directories(dir);
    std::ofstream(tmp.path / "srv" / "package.json") << R"({"name":"outer"})";
    c.plant(dir);
    if (root) {
      // The folder and the files in it are the listener's account's, as
      // it would have made them, except what the case plants elsewhere.
      for (const fs::path& p : {tmp.path / "srv", dir, tmp.path / "srv" / "package.json"}) {
        ASSERT_EQ(::lchown(p.c_str(), kOther, kOther), 0) << p;
      }
      if (c.owner == ownAccount()) {
        ASSERT_EQ(::lchown((tmp.path / "srv" / "package.json").c_str(), ::geteuid(), 0), 0);
      }
    }
    // Any other answer than "outer" (or, where no file may be read, the
    // runtime's folder name) would come from the planted file; a read that
    // never ends shows as a time-out.
    // On a thread of its own, left behind if it never ends.
    std::packaged_task<std::string()> task(
        [cwd = pathToUtf8(dir), owner = c.owner] {
          return projectName(cwd, "node", "/nonexistent-home", owner);
        });
    auto done = task.get_future();
    std::thread(std::move(task)).detach();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << c.name << ": the lookup is still reading";
    const std::string got = done.get();
    const bool outerReadable = c.owner && (root || c.owner == ownAccount());
    const std::string want = outerReadable ? "outer" : "app";
    EXPECT_EQ(got, want) << c.name;
  }
}
#endif

TEST(Project, FileReadersTakeOnlyTheirValue) {
  struct {
    std::optional<std::string> got, want;
    const char* name;
  } cases[] = {
      {packageJsonName(R"(["name"])"), std::nullopt, "json not an object"},
      {packageJsonName(R"({"name":7})"), std::nullopt, "json name not text"},
      {packageJsonName(R"({"name":""})"), std::nullopt, "json empty name"},
      {pyprojectName("[project]\nname = \"a\\\"b\"\n"), "a\"b", "escaped quote"},
      {pyprojectName("[project]\nname = \"open\n"), std::nullopt, "unclosed string"},
      {pyprojectName("[project]\nname = \"\"\"x\"\"\"\n"), std::nullopt, "multi-line string"},
      {pyprojectName("[[project]]\nname = \"array\"\n"), std::nullopt, "array of tables"},
      {cargoName("[package]\nname.workspace = true\n"), std::nullopt, "inherited name"},
      {goModule("module \"quoted/mod\"\n"), "quoted/mod", "quoted module"},
      {goModule("go 1.22\n"), std::nullopt, "no module line"},
      {pomArtifactId("<project><parent><artifactId>p</artifactId></parent></project>"),
       std::nullopt, "only the parent's"},
      {pomArtifactId("<settings><artifactId>x</artifactId></settings>"), std::nullopt,
       "not a project"},
      {pomArtifactId("<project><artifactId><![CDATA[a&b]]></artifactId></project>"), "a&b",
       "CDATA"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(Project, RuntimesAndTheirScripts) {
  for (const char* p : {"node", "node.exe", "NODE.EXE", "python3.11", "pythonw.exe", "java",
                        "javaw.exe", "dotnet", "ruby3.1", "php8.2", "deno", "bun"})
    EXPECT_TRUE(isRuntime(p)) << p;
  for (const char* p : {"nginx", "nodemon", "pythonista", "", "java-agent.exe"})
    EXPECT_FALSE(isRuntime(p)) << p;

  struct {
    const char* line;
    const char* want;
  } cases[] = {
      {"node /usr/lib/node_modules/nodemon/bin/nodemon.js server.js", "nodemon"},
      {R"("C:\Program Files\nodejs\node.exe" "C:\Users\a b\npm\node_modules\nodemon\bin\nodemon.js")",
       "nodemon"},
      {"node --inspect=9229 -r ts-node/register watch.ts", "watch"},
      {"python3 -m uvicorn app:app --reload", "uvicorn"},
      {"python3 -u /usr/bin/flask run", "flask"},
      {"java -Xmx1g -cp lib Main", "Main"},
      {"java -jar build/app.jar", "app"},
      {"node -e \"require('x')\"", ""},
      {"node", ""},
      {"python \"a\\\"b.py\"", "a\"b"},
  };
  for (const auto& c : cases) EXPECT_EQ(scriptName(c.line), c.want) << c.line;
}

}  // namespace
}  // namespace kelvorn
