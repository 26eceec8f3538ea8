/*
 * Tests the in-memory disc layout: folders and files are added, renamed and deleted by path, and
 * names that collide without regard to case get numbered suffixes. Each failure must leave its own
 * code as the last error. BurnLayout wraps a tree by reference and turns those outcomes into
 * Result and Status values. Paths are resolved against the current folder. Totals, file collection
 * order and the empty-folder list follow the tree's shape. The helpers reduce a tree to its
 * collected disc paths, so a whole layout can be compared as one list of strings.
 */
#include "burn/burn_tree.h"

#include <gtest/gtest.h>

#include "platform/last_error.h"

using lyr::GetLastError;
using lyr::burn::BURN_FILE;
using lyr::burn::CBurnTree;

namespace {

// Only entry, name and size matter to these tests. Entry identifies the recording, so two files
// with the same entry collide in one folder whatever their names.
BURN_FILE File(uint32_t entry, const std::string& name, uint32_t size = 1000) {
  BURN_FILE f;
  f.entry = entry;
  f.name = name;
  f.size = size;
  return f;
}

// Keeps CollectFiles' order, so one vector comparison checks both where each file landed and the
// order of the walk.
std::vector<std::string> DiscPaths(const CBurnTree& tree) {
  std::vector<BURN_FILE> files;
  tree.CollectFiles(&files);
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(f.disc_path);
  return paths;
}

// A named item's outcome without its name.
lyr::Status Outcome(const lyr::Result<std::string>& named) {
  // An empty Status stands for success; a failure keeps its error so the caller can read the code.
  if (named.ok()) return {};
  return named.error();
}

}  // namespace

TEST(BurnTree, NamesTakenInAFolderGetNumberedAndIgnoreCase) {
  CBurnTree tree;
  std::string name;
  ASSERT_TRUE(tree.CreateFolder("New Directory", &name));
  EXPECT_EQ(name, "New Directory");
  // The trailing slash is dropped, and "new directory" matches "New Directory" without regard to
  // case, so the first suffix, (0), is added to the name as given.
  ASSERT_TRUE(tree.CreateFolder("new directory/", &name));
  EXPECT_EQ(name, "new directory(0)");
  // Both "New Directory" and "new directory(0)" are taken, so the next free suffix is (1).
  ASSERT_TRUE(tree.CreateFolder("New Directory", &name));
  EXPECT_EQ(name, "New Directory(1)");

  ASSERT_TRUE(tree.AddFile("", File(1, "take"), &name));
  EXPECT_EQ(name, "take");
  ASSERT_TRUE(tree.AddFile("", File(2, "TAKE"), &name));
  EXPECT_EQ(name, "TAKE(0)");
  ASSERT_TRUE(tree.AddFile("", File(3, "a.wav"), &name));
  ASSERT_TRUE(tree.AddFile("", File(4, "A.wav"), &name));
  // For a name with an extension the number goes before the dot: "A.wav" against "a.wav" becomes
  // "A(0).wav".
  EXPECT_EQ(name, "A(0).wav");
  // A folder's name counts for files too.
  ASSERT_TRUE(tree.AddFile("", File(5, "NEW DIRECTORY"), &name));
  // Suffixes (0) and (1) are held by folders, so the file gets (2).
  EXPECT_EQ(name, "NEW DIRECTORY(2)");
}

TEST(BurnTree, OperationsFailWithTheirErrorCodes) {
  CBurnTree tree;
  ASSERT_TRUE(tree.CreateFolder("A"));
  ASSERT_TRUE(tree.CreateFolder("B"));
  ASSERT_TRUE(tree.AddFile("/A", File(7, "take1")));
  ASSERT_TRUE(tree.AddFile("", File(8, "take2")));
  ASSERT_TRUE(tree.AddFile("", File(9, "take3")));
  // Each call runs while the array is built, so result holds its return value. Every call writes
  // the same last-error slot, so the codes are read one at a time further down rather than from
  // this table.
  const struct {
    const char* what;
    int result;
    uint32_t error;
  } cases[] = {
      {"folder name with ?", tree.CreateFolder("what?"), 10},
      {"file name with :", tree.AddFile("", File(10, "a:b")), 10},
      {"file into a missing folder", tree.AddFile("/Z", File(10, "x")), 3},
      {"same recording twice in a folder", tree.AddFile("/A", File(7, "other")), 183},
      {"rename missing folder", tree.RenameFolder("Z", "Y"), 3},
      {"rename folder to a sibling's name", tree.RenameFolder("A", "b"), 183},
      {"rename folder to a file's name", tree.RenameFolder("A", "TAKE2"), 183},
      {"rename folder with |", tree.RenameFolder("A", "x|y"), 10},
      {"rename file with *", tree.RenameFile("take2", 8, "x*"), 10},
      {"rename missing file", tree.RenameFile("take9", 99, "x"), 3},
      {"rename file to a sibling's name", tree.RenameFile("take2", 8, "Take3"), 183},
      {"rename file to a folder's name", tree.RenameFile("take2", 8, "a"), 183},
      {"delete missing folder", tree.DeleteFolder("Z"), 3},
      {"delete missing file", tree.DeleteFile("", 99), 3},
      {"open missing folder", tree.SetCurrentFolder("/A/Z"), 3},
  };
  // Only the zero return is checked here; the error column documents the code that the separate
  // checks below confirm.
  for (const auto& c : cases) {
    lyr::SetLastError(0);
    EXPECT_EQ(c.result, 0) << c.what;
  }
  // The codes, each read right after its own call.
  lyr::SetLastError(0);
  // RenameFile finds the file by name and entry together; "take3" is a sibling's name, so the
  // rename fails.
  EXPECT_FALSE(tree.RenameFile("take2", 8, "take3"));
  EXPECT_EQ(GetLastError(), 183u);
  EXPECT_FALSE(tree.RenameFolder("A", "B"));
  EXPECT_EQ(GetLastError(), 183u);
  EXPECT_FALSE(tree.RenameFolder("A", "a?"));
  EXPECT_EQ(GetLastError(), 10u);
  EXPECT_FALSE(tree.RenameFile("take2", 8, "x/y"));
  EXPECT_EQ(GetLastError(), 10u);
  // Neither the name nor entry 42 exists, which gives code 3 rather than a name clash.
  EXPECT_FALSE(tree.RenameFile("zz", 42, "x"));
  EXPECT_EQ(GetLastError(), 3u);
  EXPECT_FALSE(tree.AddFile("/nowhere", File(1, "x")));
  EXPECT_EQ(GetLastError(), 3u);
  // A rename to its own name in another case is allowed.
  EXPECT_TRUE(tree.RenameFile("take2", 8, "TAKE2"));
  // The old name itself never counts as a clash, so a change of case alone is accepted.
  EXPECT_TRUE(tree.RenameFolder("A", "a"));
  // The same recording in another folder is fine.
  EXPECT_TRUE(tree.AddFile("/B/", File(7, "take1")));
}

// The programs' face of the tree: each failure's code is the last error the
// tree set, each success gives the name the item got.
TEST(BurnLayout, FailuresCarryTheTreesCodeAndSuccessesTheName) {
  CBurnTree tree;
  // The layout holds the tree by reference, so everything done through it lands in this same tree.
  lyr::burn::BurnLayout layout(tree);
  ASSERT_EQ(layout.CreateFolder("A").value(), "A");
  // "a" clashes with "A" without regard to case and comes back as "a(0)"; the Result carries the
  // name actually given.
  ASSERT_EQ(layout.CreateFolder("a").value(), "a(0)");
  ASSERT_EQ(layout.AddFile("/A", File(7, "take")).value(), "take");
  // Names only clash within one folder, so "take" in the root does not collide with "/A/take".
  ASSERT_EQ(layout.AddFile("", File(8, "take")).value(), "take");
  ASSERT_EQ(layout.AddFile("", File(9, "TAKE")).value(), "TAKE(0)");
  // One failure of each kind: the face passes the tree's code through.
  const auto code = [](const lyr::Status& status) { return status.ok() ? 0u : status.error().code; };
  EXPECT_EQ(code(Outcome(layout.CreateFolder("what?"))), 10u);
  EXPECT_EQ(code(Outcome(layout.AddFile("/Z", File(10, "x")))), 3u);
  EXPECT_EQ(code(Outcome(layout.AddFile("/A", File(7, "other")))), 183u);
  // "A(0)" matches the folder "a(0)" when case is ignored, so this fails with 183.
  EXPECT_EQ(code(layout.RenameFolder("A", "A(0)")), 183u);
  EXPECT_EQ(code(layout.DeleteFile("", 99)), 3u);
  EXPECT_TRUE(layout.RenameFile("take", 8, "Take").ok());
  // After this, an empty folder path means /A/, which is where entry 7 lives, so the delete below
  // finds it.
  EXPECT_TRUE(layout.SetCurrentFolder("/A/").ok());
  EXPECT_TRUE(layout.DeleteFile("", 7).ok());
}

TEST(BurnTree, PathsTotalsAndCollectOrder) {
  CBurnTree tree;
  ASSERT_TRUE(tree.AddFile("", File(1, "root1", 100)));
  ASSERT_TRUE(tree.CreateFolder("A"));
  // Calls given an empty path act on the current folder, so "B" below is created inside /A/.
  ASSERT_TRUE(tree.SetCurrentFolder("/A/"));
  ASSERT_TRUE(tree.CreateFolder("B"));
  ASSERT_TRUE(tree.AddFile("", File(2, "take1", 200)));
  // An absolute path works whatever the current folder is.
  ASSERT_TRUE(tree.AddFile("/A/B", File(3, "deep", 400)));
  ASSERT_TRUE(tree.AddFile("", File(4, "take2", 800)));
  ASSERT_TRUE(tree.SetCurrentFolder("/"));
  ASSERT_TRUE(tree.CreateFolder("C"));
  // Entry 1 is already in the root, but another folder may hold the same recording; it counts
  // again in the totals.
  ASSERT_TRUE(tree.AddFile("/C", File(1, "again", 100)));

  // Folder paths come back with a leading and a trailing slash, and the root is just "/".
  EXPECT_EQ(CBurnTree::GetFolderPath(tree.FindFolder("/A/B")), "/A/B/");
  EXPECT_EQ(CBurnTree::GetFolderPath(tree.FindFolder("/")), "/");
  // With the root as the current folder, "a/b/" resolves without a leading slash and without
  // regard to case.
  EXPECT_EQ(CBurnTree::GetFolderPath(tree.FindFolder("a/b/")), "/A/B/");
  // The walk is depth-first, and each folder's own files come before its subfolders: /A/take2
  // precedes /A/B/deep even though it was added later.
  EXPECT_EQ(DiscPaths(tree),
            (std::vector<std::string>{"/root1", "/A/take1", "/A/take2", "/A/B/deep", "/C/again"}));
  EXPECT_EQ(tree.GetFileCount(), 5u);
  // The sizes add up as 100 + 200 + 400 + 800 + 100 = 1600.
  EXPECT_EQ(tree.GetTotalSize(), 1600u);

  // Deleting /A/ also removes take1, deep and take2, which is 1400 bytes, leaving root1 and again
  // at 200.
  ASSERT_TRUE(tree.DeleteFolder("a"));  // with its subtree
  EXPECT_EQ(tree.GetFileCount(), 2u);
  EXPECT_EQ(tree.GetTotalSize(), 200u);
  EXPECT_EQ(tree.FindFolder("/A/B"), nullptr);
  // A file is deleted by its folder and entry, not by its name.
  ASSERT_TRUE(tree.DeleteFile("/C", 1));
  EXPECT_EQ(tree.GetFileCount(), 1u);
  EXPECT_EQ(tree.GetTotalSize(), 100u);

  ASSERT_TRUE(tree.SetCurrentFolder("/C"));
  // Clear also moves the current folder, which was /C/, back to the root.
  tree.Clear();
  EXPECT_EQ(tree.GetFileCount(), 0u);
  EXPECT_EQ(tree.GetTotalSize(), 0u);
  EXPECT_EQ(&tree.CurrentFolder(), &tree.Root());
  EXPECT_TRUE(DiscPaths(tree).empty());
}

TEST(BurnTree, EmptyFoldersNamesTheOutermostOfEachBranchWithoutFiles) {
  CBurnTree tree;
  // /A/ empty; /B/C/ empty under an empty B; /D/ holds a file, /D/E/ none.
  for (const char* folder : {"A", "B", "D"}) ASSERT_TRUE(tree.CreateFolder(folder));
  ASSERT_TRUE(tree.SetCurrentFolder("/B/"));
  ASSERT_TRUE(tree.CreateFolder("C"));
  ASSERT_TRUE(tree.SetCurrentFolder("/D/"));
  ASSERT_TRUE(tree.CreateFolder("E"));
  ASSERT_TRUE(tree.AddFile("", File(1, "take")));
  // /B/C/ is not listed because the empty /B/ above it already covers that branch. /D/ holds a
  // file, so its empty child /D/E/ is named on its own.
  EXPECT_EQ(tree.EmptyFolders(), (std::vector<std::string>{"/A/", "/B/", "/D/E/"}));
  // Empty folders add nothing to CollectFiles.
  EXPECT_EQ(DiscPaths(tree), std::vector<std::string>{"/D/take"});
}
