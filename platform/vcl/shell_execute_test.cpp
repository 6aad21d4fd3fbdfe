// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcl/shell_execute.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks how a file argument becomes a URL, and what the opener does with a call, without starting
// any desktop handler. The first test calls the resolver alone; the others run the whole opener
// with a hook in the handler's place. That hook stores each call it gets in calls_ and answers
// with handlerTakesIt_, so a test can see what reached the handler and choose its answer. A
// temporary folder holds the one document that exists.
TEST(ShellExecuteTest, ResolvesAddressesAndFileNames) {
  struct Case {
    std::string file, directory;
    QUrl expected;
  };
  // An empty directory falls back to the working directory of the test process, so the expected
  // paths are built from it.
  const QString cwd = QDir::currentPath();
  const std::vector<Case> cases = {
      {"https://quarvel.example.org/", "", QUrl("https://quarvel.example.org/")},
      {"mailto:someone@example.org", "", QUrl("mailto:someone@example.org")},
      {"manual.html", "", QUrl::fromLocalFile(cwd + "/manual.html")},
      {"manual.html", "/tmp/docs", QUrl::fromLocalFile("/tmp/docs/manual.html")},
      {"../manual.html", "/tmp/docs", QUrl::fromLocalFile("/tmp/manual.html")},
      {"/usr/share/doc/x.html", "/tmp", QUrl::fromLocalFile("/usr/share/doc/x.html")},
      {"c:notes.txt", "/tmp", QUrl::fromLocalFile("/tmp/c:notes.txt")},
      {"a file #1.html", "/tmp", QUrl::fromLocalFile("/tmp/a file #1.html")},
      {"", "", QUrl()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " in " + c.directory);
    EXPECT_EQ(ResolveShellTarget(c.file, c.directory), c.expected);
  }
}

class ShellExecuteCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QFile manual(dir_.filePath("manual.html"));
    ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
    manual.write("<html></html>");
    // The hook holds a pointer to this fixture and outlives it unless removed, which is why
    // TearDown sets an empty one.
    SetShellOpenHook([this](const TShellExecuteCall& call) {
      calls_.push_back(call);
      return handlerTakesIt_;
    });
  }
  void TearDown() override { SetShellOpenHook({}); }

  QTemporaryDir dir_;
  std::vector<TShellExecuteCall> calls_;
  bool handlerTakesIt_ = true;
};

TEST_F(ShellExecuteCalls, HandsTheCallWithItsTargetToTheDesktop) {
  QWidget owner;
  const std::string directory = dir_.path().toStdString();
  // The relative name is found only through the directory argument; the address in the next call
  // needs none.
  EXPECT_GT(ShellExecuteA(&owner, "open", "manual.html", nullptr, directory.c_str(), SW_SHOWNORMAL), 32);
  EXPECT_GT(ShellExecuteA(&owner, "open", "https://quarvel.example.org/", nullptr, nullptr, SW_SHOWNORMAL), 32);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].owner, &owner);
  EXPECT_EQ(calls_[0].operation, "open");
  EXPECT_EQ(calls_[0].file, "manual.html");
  EXPECT_EQ(calls_[0].parameters, std::nullopt);
  EXPECT_EQ(calls_[0].directory, directory);
  EXPECT_EQ(calls_[0].showCmd, SW_SHOWNORMAL);
  EXPECT_EQ(calls_[0].target, QUrl::fromLocalFile(dir_.filePath("manual.html")));
  // A null directory must arrive as nullopt, not as an empty text.
  EXPECT_EQ(calls_[1].directory, std::nullopt);
  EXPECT_EQ(calls_[1].target, QUrl("https://quarvel.example.org/"));
}

TEST_F(ShellExecuteCalls, RefusesWhatItCannotOpenWithALineOnStderr) {
  struct Case {
    const char* name;
    const char* operation;
    const char* file;
    const char* parameters;
    std::intptr_t expected;
  };
  // Each row has one reason to be refused: "print" and "--flag" come with a file that exists. A
  // null or an empty file resolves to an empty URL. The last row has a scheme, so it is not looked
  // up as a file, and the blank in its host makes it invalid.
  const std::vector<Case> cases = {
      {"missing file", "open", "absent.html", nullptr, ERROR_FILE_NOT_FOUND},
      {"no file", "open", nullptr, nullptr, ERROR_FILE_NOT_FOUND},
      {"empty file", "open", "", nullptr, ERROR_FILE_NOT_FOUND},
      {"other operation", "print", "manual.html", nullptr, SE_ERR_NOASSOC},
      {"parameters", "open", "manual.html", "--flag", SE_ERR_NOASSOC},
      {"not an address", "open", "http://exa mple.org/", nullptr, ERROR_FILE_NOT_FOUND},
  };
  const std::string directory = dir_.path().toStdString();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Capturing starts anew in each round, as GetCapturedStderr ends it; the line found thus
    // belongs to this case.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ShellExecuteA(nullptr, c.operation, c.file, c.parameters, directory.c_str(), SW_SHOWNORMAL), c.expected);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot open"), std::string::npos);
  }
  // No refused call may have got as far as the handler.
  EXPECT_TRUE(calls_.empty());
}

TEST_F(ShellExecuteCalls, NullOperationMeansOpen) {
  const std::string directory = dir_.path().toStdString();
  // The empty parameters text is accepted here as well, like a null pointer.
  EXPECT_GT(ShellExecuteA(nullptr, nullptr, "manual.html", "", directory.c_str(), SW_SHOWNORMAL), 32);
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(ShellExecuteCalls, HandlerThatFailsIsReported) {
  // With a web address no file check comes first, so the handler's answer alone decides the
  // result.
  handlerTakesIt_ = false;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ShellExecuteA(nullptr, "open", "https://quarvel.example.org/", nullptr, nullptr, SW_SHOWNORMAL),
            SE_ERR_NOASSOC);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no handler"), std::string::npos);
}

}  // namespace
