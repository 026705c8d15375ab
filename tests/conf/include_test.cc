/*
 * Tests the Include parameter. Included parameters land in the tree where the Include stands,
 * relative paths and glob patterns resolve, failures name the file once, and nesting stops after
 * ten texts. IncludeTest serves files from an in-memory file system installed with SetFileSystem;
 * SysIncludeTest repeats key cases in a temporary directory on the real file system and counts
 * open descriptors. Trees are compared through Dump text: name@line{children}, with values quoted.
 */
#include "conf/include.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "conf/parser.h"
#include "conf/unmarshal.h"
#include "fs/mem_os.h"
#include "test_tree.h"

namespace tarnwick::conf {
namespace {

using testing::Dump;

// Reads configuration text with includes served by an in-memory file
// system, and checks after each test that no file was left open.
class IncludeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_ = std::make_shared<fs::MemOs>();
    fs_->SetWd("/work");
    // Keeps the previous file system so TearDown can put it back for later tests.
    previous_ = SetFileSystem(fs_);
  }
  void TearDown() override {
    SetFileSystem(previous_);
    // Clears the configuration path that cases set, so relative includes in the next test resolve
    // against the working directory again.
    SetConfigPath("");
    // Every file the include code opened must have been closed again, on success and on failure
    // alike.
    EXPECT_EQ(fs_->OpenFiles(), 0);
  }

  // The tree read from `text`, or the error text.
  std::string Read(const std::string& text) {
    Node root;
    const error::Error err = parseConfig(root, text);
    return err ? err->Error() : Dump(root);
  }

  std::shared_ptr<fs::MemOs> fs_;
  std::shared_ptr<const fs::Os> previous_;
};

struct AB {
  int A = 0;
  std::map<std::string, int> B;
};
// Maps the parameter names A and B to AB's members for Unmarshal.
const Record<AB>& Describe(const AB*) {
  static const Record<AB> r{{"A", &AB::A}, {"B", &AB::B}};
  return r;
}

TEST_F(IncludeTest, IncludedParametersLandInPlace) {
  fs_->AddFile("/etc/x/a.conf", "\nA=2\nB.c=4\n");
  const std::string text = "A=1\nInclude=/etc/x/a.conf\nA=3";
  EXPECT_EQ(Read(text), "@0{A@1{\"1\"@1 \"2\"@2 \"3\"@3} B@3{c@3{\"4\"@3}}}");

  AB r;
  ASSERT_EQ(Unmarshal(Text(text), &r), nullptr);
  // A is read three times in order, and the last value, 3, is the one unmarshalled.
  EXPECT_EQ(r.A, 3);
  EXPECT_EQ(r.B.at("c"), 4);

  fs_->AddFile("/etc/x/b.conf", "A=1\nA 2\n");
  EXPECT_EQ(error::Text(Unmarshal(Text("Include=/etc/x/b.conf"), &r)),
            "Cannot read configuration: cannot include \"/etc/x/b.conf\": cannot parse "
            "configuration at line 2: missing assignment operator");
}

TEST_F(IncludeTest, ResolvesPathsAndPatterns) {
  fs_->AddFile("/etc/agent/conf.d/b.conf", "B=1");
  fs_->AddFile("/etc/agent/conf.d/a.conf", "A=1");
  fs_->AddFile("/etc/agent/conf.d/c.txt", "C=1");
  fs_->AddFile("/etc/agent/extra.conf", "E=1");
  fs_->AddFile("/work/conf.d/w.conf", "W=1");
  fs_->AddFile("/etc/x/a2.conf", "A2=1");
  fs_->AddFile("/etc/x/a1.conf", "A1=1");
  // A file under a3.conf turns a3.conf into a directory that the pattern a?.conf matches.
  fs_->AddFile("/etc/x/a3.conf/inner", "I=1");  // a directory that matches
  fs_->AddFile("/etc/x/b1.conf", "B1=1");
  fs_->AddFile("/etc/d/b", "DB=1");
  fs_->AddFile("/etc/d/a", "DA=1");
  fs_->AddFile("/etc/d/.hidden", "DH=1");
  fs_->AddFile("/etc/d/sub/s", "DS=1");
  fs_->AddFile("/work/here.conf", "H=1");

  struct Case {
    const char* name;
    const char* configPath;
    const char* include;
    const char* want;
  };
  // Results come in ascending byte order of their names: a.conf before b.conf and a1 before a2,
  // whatever order they were added in, and ".hidden" before "a" because a full stop sorts below
  // letters.
  const Case cases[] = {
      {"relative pattern against the configuration file's directory", "/etc/agent/agent.conf",
       "conf.d/*.conf", "@0{A@1{\"1\"@1} B@1{\"1\"@1}}"},
      {"relative file against the configuration file's directory", "/etc/agent/agent.conf",
       "extra.conf", "@0{E@1{\"1\"@1}}"},
      {"relative pattern against the working directory", "", "conf.d/*.conf", "@0{W@1{\"1\"@1}}"},
      {"path cleaned first", "", "/etc//x/./y/../a1.conf", "@0{A1@1{\"1\"@1}}"},
      {"question mark, ascending order, matching directory skipped", "", "/etc/x/a?.conf",
       "@0{A1@1{\"1\"@1} A2@1{\"1\"@1}}"},
      {"character class", "", "/etc/x/[^a]1.conf", "@0{B1@1{\"1\"@1}}"},
      {"no match reads nothing", "", "/etc/x/z*.conf", "@0{}"},
      {"directory: every entry, hidden ones first by byte order, no subdirectories", "", "/etc/d",
       "@0{DH@1{\"1\"@1} DA@1{\"1\"@1} DB@1{\"1\"@1}}"},
      {"a star matches a leading full stop", "", "/etc/d/*",
       "@0{DH@1{\"1\"@1} DA@1{\"1\"@1} DB@1{\"1\"@1}}"},
      {"empty value: the current directory, without its subdirectories", "", "",
       "@0{H@1{\"1\"@1}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The configuration path persists between cases, so each case sets its own; an empty path
    // sends relative includes to the working directory /work.
    SetConfigPath(c.configPath);
    EXPECT_EQ(Read(std::string("Include=") + c.include), c.want);
  }
}

TEST_F(IncludeTest, Failures) {
  fs_->AddFile("/etc/file", "F=1");
  fs_->AddFile("/etc/secret.conf", "S=1");
  fs_->Deny("/etc/secret.conf");
  fs_->AddFile("/etc/denied/a.conf", "D=1");
  fs_->Deny("/etc/denied");
  fs_->AddFile("/etc/bad.conf", "A=1\nB=2\nC 3\n");

  struct Case {
    const char* include;
    const char* want;
  };
  const Case cases[] = {
      {"*.conf", "cannot include \"*.conf\": path should be absolute"},
      {"/etc/x/*/a.conf",
       "cannot include \"/etc/x/*/a.conf\": glob pattern is supported only in "
       "file names"},
      {"/etc/x?/a.conf",
       "cannot include \"/etc/x?/a.conf\": glob pattern is supported only in file names"},
      {"/nope.conf", "cannot include \"/nope.conf\": stat /nope.conf: no such file or directory"},
      {"/nope/*.conf", "cannot include \"/nope/*.conf\": stat /nope: no such file or directory"},
      {"/etc/file/*.conf", "cannot include \"/etc/file/*.conf\": base path is not a directory"},
      {"/etc/[.conf", "cannot load file: syntax error in pattern"},
      {"/etc/a\\", "cannot load file: syntax error in pattern"},
      {"/etc/secret.conf",
       "cannot include \"/etc/secret.conf\": open /etc/secret.conf: permission denied"},
      {"/etc/denied", "cannot include \"/etc/denied/*\": open /etc/denied: permission denied"},
      {"/etc/bad.conf",
       "cannot include \"/etc/bad.conf\": cannot parse configuration at line 3: missing "
       "assignment operator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.include);
    EXPECT_EQ(Read(std::string("A=0\nInclude=") + c.include), c.want);
  }

  // With no configuration path, a relative include needs the working directory, so a Getwd failure
  // stops the include and its text passes up.
  fs_->SetGetwdError(error::Plain("getwd: no such file or directory"));
  EXPECT_EQ(Read("Include=a.conf"), "cannot include \"a.conf\": getwd: no such file or directory");
}

TEST_F(IncludeTest, NestedFailureNamesTheInnermostFileOnce) {
  fs_->AddFile("/etc/1.conf", "A=1\nInclude=/etc/2.conf\n");
  fs_->AddFile("/etc/2.conf", "B=1\nInclude=/etc/3.conf\n");
  fs_->AddFile("/etc/3.conf", "C=1\n\nD-x=1\n");
  Node root;
  const error::Error err = parseConfig(root, "Include=/etc/1.conf");
  EXPECT_EQ(error::Text(err),
            "cannot include \"/etc/3.conf\": cannot parse configuration at line 3: invalid "
            "character '-' at position 2");
  // includeFail records that the innermost failure was already wrapped, which is why the two outer
  // files add no prefix of their own.
  EXPECT_TRUE(root.includeFail);

  // Once a tree has reported an include failure, later ones pass unprefixed.
  const error::Error inner = fmt::Errorf("inner");
  // When includeFail is set, newIncludeError returns the very same error object.
  EXPECT_EQ(newIncludeError(root, "/p", inner), inner);
  Node fresh;
  EXPECT_EQ(error::Text(newIncludeError(fresh, "/p", inner)), "cannot include \"/p\": inner");
  // The prefixed error still matches inner through error::Is.
  EXPECT_TRUE(error::Is(newIncludeError(fresh, "/p", inner), inner));
}

TEST_F(IncludeTest, TextsNestTenDeep) {
  // The text is level 1; /d/2.conf .. /d/10.conf are levels 2 to 10.
  for (int level = 2; level <= 10; ++level) {
    const std::string next =
        level < 10 ? "Include=/d/" + std::to_string(level + 1) + ".conf\n" : "";
    fs_->AddFile("/d/" + std::to_string(level) + ".conf",
                 "L" + std::to_string(level) + "=1\n" + next);
  }
  Node root;
  ASSERT_EQ(parseConfig(root, "L1=1\nInclude=/d/2.conf"), nullptr);
  // One parameter per level, L1 to L10, all at the root.
  EXPECT_EQ(root.Nodes.size(), 10u);
  // level tracks nesting during the parse and is back at 0 once parseConfig returns.
  EXPECT_EQ(root.level, 0);

  // Replacing /d/10.conf with a version that includes /d/11.conf makes the chain an eleventh text,
  // which is refused; the error names the file holding that include.
  fs_->AddFile("/d/10.conf", "L10=1\nInclude=/d/11.conf\n");
  fs_->AddFile("/d/11.conf", "L11=1\n");
  EXPECT_EQ(Read("L1=1\nInclude=/d/2.conf"),
            "cannot include \"/d/10.conf\": include depth exceeded limits");
}

// The same behaviour on the real file system, through sysOs.
class SysIncludeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters with a unique suffix, creates the directory and leaves its
    // path in tmpl.
    char tmpl[] = "/tmp/tarnwick-include-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Write(const std::string& name, const std::string& contents) {
    std::filesystem::create_directories(std::filesystem::path(dir_ + "/" + name).parent_path());
    std::ofstream(dir_ + "/" + name) << contents;
  }

  static int OpenDescriptors() {
    int n = 0;
    // Counts the entries of /proc/self/fd, which is Linux-only. The iterator's own descriptor is
    // counted alike on every call, so a difference between two counts still shows a leak.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  }

  std::string Read(const std::string& text) {
    Node root;
    const error::Error err = parseConfig(root, text);
    return err ? err->Error() : Dump(root);
  }

  std::string dir_;
};

TEST_F(SysIncludeTest, ReadsDirectoriesAndPatterns) {
  Write("b.conf", "B=1\n");
  Write(".hidden.conf", "H=1\n");
  Write("a.txt", "T=1\n");
  Write("sub/s.conf", "S=1\n");
  // Counted before any Read, so the check at the end catches descriptors left open by any of the
  // reads below, failed ones included.
  const int before = OpenDescriptors();

  // Including the directory reads every entry but the subdirectory, whatever its suffix, in byte
  // order of names.
  EXPECT_EQ(Read("Include=" + dir_), "@0{H@1{\"1\"@1} T@1{\"1\"@1} B@1{\"1\"@1}}");
  EXPECT_EQ(Read("Include=" + dir_ + "/*.conf"), "@0{H@1{\"1\"@1} B@1{\"1\"@1}}");
  EXPECT_EQ(Read("Include=" + dir_ + "/none.conf"), "cannot include \"" + dir_ +
                                                        "/none.conf\": stat " + dir_ +
                                                        "/none.conf: no such file or directory");
  EXPECT_EQ(
      Read("Include=" + dir_ + "/b.conf/x"),
      "cannot include \"" + dir_ + "/b.conf/x\": stat " + dir_ + "/b.conf/x: not a directory");
  // Written only after the directory reads above, so that they do not pick this file up.
  Write("bad.conf", "X=1\nY\n");
  EXPECT_EQ(Read("Include=" + dir_ + "/bad.conf"),
            "cannot include \"" + dir_ +
                "/bad.conf\": cannot parse configuration at line 2: "
                "missing assignment operator");
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(SysIncludeTest, UnreadableFile) {
  // The superuser can read a mode-0 file, so the denial could not be observed.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  Write("locked.conf", "A=1\n");
  ASSERT_EQ(::chmod((dir_ + "/locked.conf").c_str(), 0), 0);
  EXPECT_EQ(Read("Include=" + dir_ + "/locked.conf"), "cannot include \"" + dir_ +
                                                          "/locked.conf\": open " + dir_ +
                                                          "/locked.conf: permission denied");
}

}  // namespace
}  // namespace tarnwick::conf
