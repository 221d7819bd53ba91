/*
 * Checks ExportFile, which saves in two steps: begin examines the chosen path and offers a
 * temporary one, and commit puts the finished content in place. The tests write to the temporary
 * path themselves, as the engine would in between. The fixture keeps targets in dir_ and the
 * export's own notes in records_, and many tests list both at the end to show that nothing is left
 * behind. Cases about other users' files need root to hand files over, and run the export as a
 * plain user.
 */
#include "shell/export_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/other_users.hpp"

namespace kv {
namespace {

namespace fs = std::filesystem;
using Reason = ExportRefusal::Reason;
using testing::as_plain_user;
using testing::can_give_files_away;
using testing::give;

// A file that cannot be opened reads as empty text, so a missing file fails a comparison with
// non-empty content instead of throwing.
std::string read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

void write(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// Follows links, and keeps the permission bits together with the sticky and set-id bits. A path
// that cannot be read gives 0, as `info` starts zeroed.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

fs::path make_temp_dir(const char* name) {
  std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return pattern;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting lets the tests compare with a fixed alphabetical list.
  std::sort(found.begin(), found.end());
  return found;
}

class ExportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir("kv-export-test");
    records_ = make_temp_dir("kv-export-records");
    existing_ = dir_ / "existing.bin";
    write(existing_, "keep me");
  }
  void TearDown() override {
    // A test may leave a folder without write permission, and its entries could then not be
    // removed by a plain user.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      // symlink_status does not follow links, so a link to a folder is passed over and the folder
      // it points to is not changed through it. The permission is added before the iterator
      // descends into the folder.
      if (entry.symlink_status().type() == fs::file_type::directory)
        fs::permissions(entry, fs::perms::owner_all, fs::perm_options::add);
    }
    fs::remove_all(dir_);
    fs::remove_all(records_);
  }

  Result<ExportFile, ExportRefusal> begin(const fs::path& chosen) {
    return ExportFile::begin(chosen.string(), records_.string());
  }

  // Exports `content` to `chosen`; "" when done, else why not.
  std::string export_to(const fs::path& chosen, const std::string& content) {
    auto file = begin(chosen);
    // Gives the subject alone, without the reason; tests that care which reason it was call begin
    // themselves.
    if (!file) return file.error().subject;
    write(file.value().temp_path(), content);
    Status done = file.value().commit();
    return done ? "" : done.error();
  }

  std::vector<std::string> names() const { return names_in(dir_); }

  fs::path dir_;
  fs::path records_;
  fs::path existing_;
};

TEST_F(ExportFileTest, TheTargetIsReplacedOnlyByAFinishedFile) {
  auto file = begin(existing_);
  ASSERT_TRUE(file) << file.error().subject;
  // The layout is target folder, private folder, temporary file, so two steps up lead back to the
  // target's folder.
  const fs::path temp = file.value().temp_path();
  EXPECT_EQ(temp.parent_path().parent_path(), dir_) << "beside the target, so the move is one step on one file system";
  EXPECT_EQ(fs::symlink_status(temp.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all)
      << "whatever mode the engine gives the file, only the owner reaches it";
  EXPECT_FALSE(fs::exists(temp)) << "the engine creates the file itself";
  write(temp, "the new content");
  EXPECT_EQ(read(existing_), "keep me") << "untouched while the download runs";

  ASSERT_TRUE(file.value().commit());
  EXPECT_EQ(read(existing_), "the new content");
  EXPECT_EQ(names(), std::vector<std::string>{"existing.bin"});
  EXPECT_TRUE(names_in(records_).empty()) << "the note of the folder goes with it";
}

TEST_F(ExportFileTest, AFailedDownloadLeavesTheExistingFileAndNoTemporaryOne) {
  {
    auto file = begin(existing_);
    ASSERT_TRUE(file);
    write(file.value().temp_path(), "half of it");
    // Covers giving up explicitly; the block below leaves the same clean-up to the destructor.
    file.value().abandon();
  }
  {
    // Dropped without a commit, as when the window closes mid-download.
    auto file = begin(existing_);
    ASSERT_TRUE(file);
    write(file.value().temp_path(), "half of it");
  }
  EXPECT_EQ(read(existing_), "keep me");
  EXPECT_EQ(names(), std::vector<std::string>{"existing.bin"});
  EXPECT_TRUE(names_in(records_).empty());
}

TEST_F(ExportFileTest, AMoveThatFailsKeepsTheExistingFile) {
  // The target turned into a folder while the download ran: the move fails
  // with the system's reason and the private folder goes.
  auto file = begin(dir_ / "taken");
  ASSERT_TRUE(file);
  write(file.value().temp_path(), "all of it");
  fs::create_directory(dir_ / "taken");
  write(dir_ / "taken" / "inside", "x");
  // begin accepted the name while nothing stood there, so commit is the first step that can meet
  // the folder.
  Status moved = file.value().commit();
  ASSERT_FALSE(moved);
  EXPECT_FALSE(moved.error().empty());
  EXPECT_EQ(names(), (std::vector<std::string>{"existing.bin", "taken"}));
  EXPECT_EQ(read(existing_), "keep me");
}

TEST_F(ExportFileTest, AFolderThatIsGoneIsReportedBeforeAnythingIsWritten) {
  auto file = begin(dir_ / "gone" / "report.pdf");
  ASSERT_FALSE(file);
  // With Reason::System the subject holds the system's own message; with the reasons that concern
  // a folder, a link or another user's file it holds a path.
  EXPECT_EQ(file.error().reason, Reason::System);
  EXPECT_EQ(file.error().subject, "No such file or directory");
}

struct ModeCase {
  const char* name;
  // The mode of the file replaced; 0 for a new file.
  mode_t before;
  mode_t after;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class ExportModeTest : public ExportFileTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ExportModeTest, TheFinishedFileHasTheModeOfTheFileItReplaces) {
  const ModeCase& c = GetParam();
  const fs::path target = dir_ / "report.pdf";
  // A `before` of 0 creates nothing, so the export makes a new file, which is expected to end up
  // as 0600.
  if (c.before != 0) {
    write(target, "old");
    // Set explicitly because the mode a file is created with is reduced by the umask, whereas
    // chmod applies the exact value.
    chmod(target.c_str(), c.before);
  }
  // export_to creates the temporary file with the process's default mode, for instance 0644 under
  // umask 022, so an expected 0640 has to come from the replaced file.
  ASSERT_EQ(export_to(target, "new"), "");
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(mode_of(target), c.after);
}

INSTANTIATE_TEST_SUITE_P(Modes, ExportModeTest,
                         ::testing::Values(ModeCase{"OwnerOnlyStaysOwnerOnly", 0600, 0600},
                                           ModeCase{"GroupReadableStaysSo", 0640, 0640},
                                           ModeCase{"AnExecutableStaysOne", 0755, 0755},
                                           ModeCase{"ANewFileIsOwnerOnly", 0, 0600}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LinkCase {
  const char* name;
  // What the link holds; "@" stands for the test's folder.
  std::string link_text;
  // When false the chain ends at a name that does not exist yet, and the export has to create the
  // file there.
  bool target_exists;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class ExportOverALinkTest : public ExportFileTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ExportOverALinkTest, WritesTheFileTheLinkPointsToAndKeepsTheLink) {
  const LinkCase& c = GetParam();
  fs::create_directory(dir_ / "real");
  const fs::path pointed = dir_ / "real" / "report.pdf";
  if (c.target_exists) write(pointed, "old report");
  std::string text = c.link_text;
  // The folder's name is known only at run time, so "@/real/report.pdf" becomes the absolute path
  // inside it. The relative texts are left alone and resolve from the folder that holds the link.
  if (text.front() == '@') text.replace(0, 1, dir_.string());
  // A chain of two links: the first points to the second.
  fs::create_symlink(text, dir_ / "second");
  fs::create_symlink("second", dir_ / "report.pdf");

  auto file = begin(dir_ / "report.pdf");
  ASSERT_TRUE(file) << file.error().subject;
  // Normalised before comparing, so a differently spelled path to the same place still matches.
  EXPECT_EQ(fs::path(file.value().target()).lexically_normal(), pointed);
  // The private folder belongs beside the real file, not beside the link: the final move has to
  // stay in the folder of the file it replaces.
  EXPECT_EQ(fs::path(file.value().temp_path()).parent_path().parent_path().lexically_normal(), dir_ / "real");
  write(file.value().temp_path(), "new report");
  ASSERT_TRUE(file.value().commit());

  EXPECT_EQ(read(pointed), "new report");
  EXPECT_TRUE(fs::is_symlink(dir_ / "report.pdf"));
  EXPECT_EQ(read(dir_ / "report.pdf"), "new report");
  EXPECT_EQ(names(), (std::vector<std::string>{"existing.bin", "real", "report.pdf", "second"}));
  // Just the report is left in the real folder, with no private folder next to it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Links, ExportOverALinkTest,
                         ::testing::Values(LinkCase{"Relative", "real/report.pdf", true},
                                           LinkCase{"Absolute", "@/real/report.pdf", true},
                                           LinkCase{"ToAFileNotYetThere", "real/report.pdf", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A chain of `count` links in the test folder, link1 -> link2 -> ... -> the file.
fs::path chain_of_links(const fs::path& dir, int count, const fs::path& end) {
  for (int i = 1; i <= count; ++i) {
    // The last link points to `end`, the others to the next number. With a count of 3 this gives
    // link1 to link2, link2 to link3 and link3 to the file: three links to follow.
    const fs::path next = i == count ? end : dir / ("link" + std::to_string(i + 1));
    fs::create_symlink(next, dir / ("link" + std::to_string(i)));
  }
  return dir / "link1";
}

TEST_F(ExportFileTest, AChainIsFollowedAsFarAsTheSystemFollowsIt) {
  // The system follows 40 links in one path, and gives up at the 41st.
  const fs::path forty = chain_of_links(dir_, 40, existing_);
  ASSERT_EQ(export_to(forty, "through forty links"), "");
  EXPECT_EQ(read(existing_), "through forty links");
  EXPECT_TRUE(fs::is_symlink(forty));

  // link0 in front of link1 to link40 makes 41 links, one more than is followed.
  fs::create_symlink(forty, dir_ / "link0");
  auto file = begin(dir_ / "link0");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().subject, "Too many levels of symbolic links");
  EXPECT_EQ(read(existing_), "through forty links");
}

TEST_F(ExportFileTest, ALinkThatLeadsToItselfIsRefused) {
  // The text is relative, so it resolves in the same folder to the link itself, and following it
  // ends with the same error as a chain that is too long.
  fs::create_symlink("loop", dir_ / "loop");
  auto file = begin(dir_ / "loop");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().subject, "Too many levels of symbolic links");
  EXPECT_EQ(names(), (std::vector<std::string>{"existing.bin", "loop"}));
}

TEST_F(ExportFileTest, AFolderIsRefusedBeforeAnyByteAndALinkToOneToo) {
  fs::create_directory(dir_ / "folder");
  fs::create_symlink("folder", dir_ / "to-folder");
  // For the link, the refusal names to-folder and not the folder behind it.
  for (const char* chosen : {"folder", "to-folder"}) {
    auto file = begin(dir_ / chosen);
    ASSERT_FALSE(file) << chosen;
    EXPECT_EQ(file.error().reason, Reason::Folder) << chosen;
    EXPECT_EQ(file.error().subject, (dir_ / chosen).string()) << "the name the user chose";
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"existing.bin", "folder", "to-folder"})) << "no private folder made";
  EXPECT_TRUE(names_in(records_).empty());
}

TEST_F(ExportFileTest, AFolderWhoseNameIsNotTextIsRefusedAtOnce) {
  // The bytes ff and fe cannot occur in UTF-8. The file name is ordinary, so the refusal is about
  // the folder, and the subject names the folder alone.
  const fs::path odd = dir_ / std::string("archivio-\xff\xfe");
  fs::create_directory(odd);
  auto file = begin(odd / "report.pdf");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().reason, Reason::UnusableName);
  EXPECT_EQ(file.error().subject, odd.string());
  EXPECT_TRUE(fs::is_empty(odd));
  EXPECT_TRUE(names_in(records_).empty());
}

// A folder the user may not write in, holding one file the user may write.
class ExportInAClosedFolderTest : public ExportFileTest {
 protected:
  void SetUp() override {
    ExportFileTest::SetUp();
    closed_ = dir_ / "closed";
    fs::create_directory(closed_);
    writable_ = closed_ / "notes.txt";
    // At 39 characters against the 9 of "new notes", the old text would leave a visible tail if
    // writing in place did not shorten the file.
    write(writable_, "old notes, a little longer than the new");
    chmod(writable_.c_str(), 0640);
    // Root is not held back by folder permissions, so when the test runs as root the files go to a
    // plain user, and the export runs as that user.
    if (can_give_files_away()) {
      for (const fs::path& path : {dir_, records_, closed_, writable_}) give(path, testing::kPlainUser);
    }
    // Comes last, because once the folder is closed a plain user can no longer create the file
    // inside it.
    chmod(closed_.c_str(), 0555);
  }

  fs::path closed_;
  fs::path writable_;
};

TEST_F(ExportInAClosedFolderTest, ANewFileThereIsRefusedInWords) {
  // The outcome is returned as text, the reason's number followed by the subject, and compared
  // outside the plain user's call. An export that begins after all gives "begun", which cannot
  // match.
  const std::string said = as_plain_user([&] {
    auto file = begin(closed_ / "new.txt");
    if (file) return std::string("begun");
    return std::to_string(static_cast<int>(file.error().reason)) + " " + file.error().subject;
  });
  EXPECT_EQ(said, std::to_string(static_cast<int>(Reason::CannotWriteIn)) + " " + closed_.string());
  EXPECT_EQ(names_in(closed_), std::vector<std::string>{"notes.txt"});
}

TEST_F(ExportInAClosedFolderTest, AFileTheUserMayWriteIsWrittenInPlace) {
  struct stat before {};
  stat(writable_.c_str(), &before);
  const std::string said = as_plain_user([&] { return export_to(writable_, "new notes"); });
  EXPECT_EQ(said, "");
  EXPECT_EQ(read(writable_), "new notes");
  struct stat after {};
  stat(writable_.c_str(), &after);
  // Moving a new file over the old one would change the inode number; an equal number shows that
  // the content was written into the existing file.
  EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, written in place";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(closed_), std::vector<std::string>{"notes.txt"});
  EXPECT_TRUE(names_in(records_).empty()) << "the private folder in the app's data folder is gone";
}

// Sticky shared folders: whose link is followed, whose file is replaced.
struct StickyCase {
  const char* name;
  // Decides whether the folder counts as shared, which takes both the sticky bit and write
  // permission for all.
  mode_t folder_mode;
  // Owner of the link (or of the file, for a file case).
  uid_t owner;
  // The chosen name goes through the link as a folder.
  bool link_to_folder;
  // A plain file of `owner` stands at the chosen name, no link.
  bool file_case;
  // Empty: the export goes ahead.
  std::optional<Reason> refused;
};

void PrintTo(const StickyCase& c, std::ostream* out) { *out << c.name; }

class ExportInAStickyFolderTest : public ExportFileTest, public ::testing::WithParamInterface<StickyCase> {};

TEST_P(ExportInAStickyFolderTest, FollowsOnlyWhatAProtectingKernelFollows) {
  if (!can_give_files_away()) GTEST_SKIP() << "needs a second user's files, which only root can make here (chown)";
  const StickyCase& c = GetParam();
  // The victim's own file, which another user's link points to.
  const fs::path victim_dir = dir_ / "home";
  fs::create_directory(victim_dir);
  const fs::path victim = victim_dir / "profile";
  write(victim, "the victim's profile");
  chmod(victim.c_str(), 0600);
  const fs::path shared = dir_ / "shared";
  fs::create_directory(shared);
  chmod(shared.c_str(), c.folder_mode);
  // The victim is the user who runs the export: the home folder and profile are theirs, while the
  // shared folder belongs to a third user. Following a planted link would therefore overwrite a
  // file that this user is allowed to write.
  for (const fs::path& path : {dir_, records_, victim_dir, victim}) give(path, testing::kPlainUser);
  give(shared, testing::kFolderOwner);
  fs::path chosen = shared / "report.pdf";
  if (c.file_case) {
    write(chosen, "someone else's report");
  } else if (c.link_to_folder) {
    fs::create_symlink(victim_dir, shared / "docs");
    // The last part of this path is a plain file; the link is the docs folder on the way, so
    // checking the final name alone would miss it.
    chosen = shared / "docs" / "profile";
  } else {
    fs::create_symlink(victim, chosen);
  }
  // The owner under test is given to the entry that decides the case: the docs link, or the link
  // or file at report.pdf.
  give(c.link_to_folder ? shared / "docs" : chosen, c.owner);

  const std::string said = as_plain_user([&] {
    auto file = begin(chosen);
    if (!file) return std::to_string(static_cast<int>(file.error().reason)) + " " + file.error().subject;
    write(file.value().temp_path(), "the exported document");
    Status done = file.value().commit();
    return done ? std::string() : done.error();
  });
  if (c.refused) {
    // The refusal has to name the entry that caused it, so for a link on the way it is shared/docs
    // and not the full path that was chosen.
    const fs::path named = c.file_case ? chosen : (c.link_to_folder ? shared / "docs" : chosen);
    EXPECT_EQ(said, std::to_string(static_cast<int>(*c.refused)) + " " + named.string());
    EXPECT_EQ(read(victim), "the victim's profile");
  } else {
    EXPECT_EQ(said, "");
    EXPECT_EQ(read(c.file_case ? chosen : victim), "the exported document");
  }
  // Holds for both outcomes: a refusal leaves the profile untouched, and an export that replaces
  // it carries over its mode.
  EXPECT_EQ(mode_of(victim), 0600u);
  EXPECT_TRUE(names_in(records_).empty());
}

// Sticky and writable by all, the usual mode of /tmp.
constexpr mode_t kShared = 01777;
using testing::kFolderOwner;
using testing::kOtherUser;
using testing::kPlainUser;

// In a shared folder a link is followed if it belongs to the user or to the folder's owner. Mode
// 0777 lacks the sticky bit and 01755 lacks write permission for all, so another user's link is
// followed in both.
INSTANTIATE_TEST_SUITE_P(
    Sticky, ExportInAStickyFolderTest,
    ::testing::Values(
        StickyCase{"AnotherUsersLinkIsNotFollowed", kShared, kOtherUser, false, false, Reason::LinkOfOtherUser},
        StickyCase{"NorIsItAsAFolderOnTheWay", kShared, kOtherUser, true, false, Reason::LinkOfOtherUser},
        StickyCase{"TheUsersOwnLinkIsFollowed", kShared, kPlainUser, false, false, std::nullopt},
        StickyCase{"TheFolderOwnersLinkIsFollowed", kShared, kFolderOwner, false, false, std::nullopt},
        StickyCase{"OutsideASharedFolderAnyLinkIsFollowed", 0777, kOtherUser, false, false, std::nullopt},
        StickyCase{"StickyButNotWritableByAllIsNoSharedFolder", 01755, kOtherUser, false, false, std::nullopt},
        StickyCase{"AnotherUsersFileIsNotReplaced", kShared, kOtherUser, false, true, Reason::FileOfOtherUser}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv
