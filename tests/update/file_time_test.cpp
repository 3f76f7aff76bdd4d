// Sizes and write times of many files from folder listings, against the one-file query.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "testkit/testkit.h"
#include "testkit/update_fixture.h"
#include "update/file_time.h"

using namespace launcher;
using namespace launcher::test;

namespace {

namespace fs = std::filesystem;

// A link made on the host, removed on the host again: Wine follows a host's link when it
// deletes one, so the scratch folder's removal must not meet it.
class HostLink {
public:
    // The link's host spelling is stored before ln runs, so the destructor removes the same name
    // that was made. The result of ln is kept instead of thrown, so a test must ask made() before
    // it relies on the link.
    HostLink(const fs::path& target, const fs::path& link) : link_(UnixPath(link)) {
        made_ = RunHost({"ln", "-s", UnixPath(target), link_}).code == 0;
    }
    // With -f, rm does not complain about a name that is absent, so this runs whether or not ln
    // succeeded. A HostLink must be declared after its ScratchDir: locals are destroyed in reverse
    // order, and so the link goes before the folder does.
    ~HostLink() { RunHost({"rm", "-f", link_}); }
    bool made() const { return made_; }

private:
    std::string link_;
    bool made_ = false;
};

// One call to ReadSizesAndTimes gets all the paths, and its answers are then held against
// ReadSizeAndTime and ReadLastWriteTime for the same file. The paths span several folders, so the
// batch has to match its answers back to the order of the request.
TEST(SizesAndTimes, FromListingsAsFromOneQueryEach) {
    ScratchDir dir("stamps");
    WriteFile(dir / L"a" / L"one.bin", "1");
    WriteFile(dir / L"a" / L"Two.bin", "twenty-two");
    WriteFile(dir / L"b" / L"three.bin", std::string(70000, 'x'));
    WriteFile(dir / L"elsewhere" / L"target.bin", "linked content");
    fs::create_directories(dir / L"a" / L"folder.bin");
    const HostLink fileLink(dir / L"elsewhere" / L"target.bin", dir / L"b" / L"link.bin");
    const HostLink folderLink(dir / L"elsewhere", dir / L"b" / L"folderlink");
    ASSERT_TRUE(fileLink.made() && folderLink.made());
    // The odd tail 1234567 makes a time that is not round, so a reader that drops the low digits
    // fails the last check of this test.
    ASSERT_TRUE(SetTime(dir / L"a" / L"one.bin", 133000000000000000ULL + 1234567));
    ExclusiveHold held(dir / L"b" / L"three.bin");  // nothing needs to open it
    ASSERT_TRUE(held.held());

    struct Case {
        fs::path file;
        bool found;
        std::uint64_t size;
    };
    // Sizes are the lengths written above: "twenty-two" is 10. The file link reports 14, the
    // length of "linked content" in its target, not a size of its own. Folders, a link to a
    // folder, and names in a folder that does not exist all count as not found. The first entry
    // must stay one.bin, since the last check reads stamps[0].
    const Case cases[] = {
        {dir / L"a" / L"one.bin", true, 1},
        {dir / L"a" / L"two.BIN", true, 10},  // spelt otherwise than on the disk
        {dir / L"A" / L"Two.bin", true, 10},
        {dir / L"b" / L"three.bin", true, 70000},
        {dir / L"b" / L"link.bin", true, 14},
        {dir / L"b" / L"folderlink", false, 0},
        {dir / L"a" / L"folder.bin", false, 0},
        {dir / L"a" / L"missing.bin", false, 0},
        {dir / L"gone" / L"missing.bin", false, 0},
    };
    std::vector<fs::path> files;
    for (const Case& c : cases) files.push_back(c.file);
    // Answers are matched to requests by index, so the sizes must agree before the loop reads
    // stamps[i].
    const std::vector<FileSizeAndTime> stamps = ReadSizesAndTimes(files);
    ASSERT_EQ(stamps.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(stamps[i].found, c.found) << c.file;
        // For a path that is not found, size and write time are left unchecked, and the one-file
        // queries are not asked.
        if (!c.found) continue;
        EXPECT_EQ(stamps[i].size, c.size) << c.file;
        const FileSizeAndTime one = ReadSizeAndTime(c.file);
        EXPECT_TRUE(one.found) << c.file;
        EXPECT_EQ(one.size, c.size) << c.file;
        EXPECT_EQ(stamps[i].writeTime, one.writeTime) << c.file;
        std::uint64_t time = 0;
        ASSERT_TRUE(ReadLastWriteTime(c.file, time));
        EXPECT_EQ(stamps[i].writeTime, time) << c.file;
    }
    EXPECT_EQ(stamps[0].writeTime, 133000000000000000ULL + 1234567);
}

TEST(FolderListing, KindsAndMissingFolders) {
    ScratchDir dir("listing");
    WriteFile(dir / L"f.bin", "abc");
    fs::create_directories(dir / L"sub");
    const HostLink link(dir / L"sub", dir / L"sublink");
    ASSERT_TRUE(link.made());
    std::vector<FolderEntry> entries;
    ASSERT_EQ(ListFolder(dir.path(), entries), FolderListing::Complete);
    ASSERT_EQ(entries.size(), 3u);
    for (const FolderEntry& e : entries) {
        if (e.name == L"f.bin") {
            EXPECT_FALSE(e.folder);
            EXPECT_EQ(e.size, 3u);
        } else if (e.name == L"sub") {
            EXPECT_TRUE(e.folder);
            EXPECT_FALSE(e.link);
        } else {
            EXPECT_EQ(e.name, L"sublink");
            EXPECT_TRUE(e.folder && e.link);
        }
    }
    // The vector still holds the three entries of the first listing here, so the next check shows
    // that a missing folder clears it.
    EXPECT_EQ(ListFolder(dir / L"none", entries), FolderListing::Missing);
    EXPECT_TRUE(entries.empty());
    // A file in place of a folder must not pass as a complete listing; which other result comes
    // back is left open.
    EXPECT_NE(ListFolder(dir / L"f.bin", entries), FolderListing::Complete);
}

// The walk lists the tree as ListFolder lists each folder, but never what lies behind a
// link nor below a skipped folder; a folder reached only through a link is listed by the
// one who needs it, as the scan does.
TEST(FolderWalk, ListsTheTreeButNotBehindLinksNorSkippedFolders) {
    ScratchDir dir("walk");
    WriteFile(dir / L"root.bin", "r");
    WriteFile(dir / L"a" / L"one.bin", "1");
    WriteFile(dir / L"a" / L"deep" / L"two.bin", "22");
    WriteFile(dir / L"b" / L"three.bin", "333");
    WriteFile(dir / L"skip" / L"inner" / L"four.bin", "4444");
    WriteFile(dir / L"elsewhere" / L"target.bin", "t");
    const HostLink folderLink(dir / L"elsewhere", dir / L"b" / L"linked");
    ASSERT_TRUE(folderLink.made());

    FolderListings listings;
    {
        // The root, the folders to skip and a stop token go in here. The inner block destroys the
        // walk before the listings are examined, so these must stand on their own afterwards.
        FolderWalk walk(dir.path(), {dir / L"skip"}, std::stop_token());
        // Finish is handed deep, b and the root, but not a, which the table below still expects to
        // be listed.
        walk.Finish({(dir / L"a" / L"deep").native(), (dir / L"b").native(), dir.path().native()}, listings);
    }
    struct Case {
        fs::path folder;
        bool listed;
    };
    const Case cases[] = {
        {dir.path(), true},           {dir / L"a", true},
        {dir / L"a" / L"deep", true}, {dir / L"b", true},
        {dir / L"b" / L"linked", false}, {dir / L"skip", false},
        {dir / L"skip" / L"inner", false},
    };
    for (const Case& c : cases) {
        const FolderListings::Listed* listed = listings.Find(c.folder);
        ASSERT_EQ(listed != nullptr, c.listed) << c.folder;
        // The ASSERT above has already ended the test on a mismatch, so a null here is an expected
        // absence and there is nothing to compare.
        if (listed == nullptr) continue;
        std::vector<FolderEntry> direct;
        ASSERT_EQ(ListFolder(c.folder, direct), listed->listing) << c.folder;
        ASSERT_EQ(direct.size(), listed->entries.size()) << c.folder;
        // Entries are compared by position, so the walk must give them in the same order as
        // ListFolder, not just the same set.
        for (std::size_t i = 0; i < direct.size(); ++i) {
            EXPECT_EQ(direct[i].name, listed->entries[i].name) << c.folder;
            EXPECT_EQ(direct[i].size, listed->entries[i].size) << c.folder;
            EXPECT_EQ(direct[i].writeTime, listed->entries[i].writeTime) << c.folder;
            EXPECT_EQ(direct[i].folder, listed->entries[i].folder) << c.folder;
            EXPECT_EQ(direct[i].link, listed->entries[i].link) << c.folder;
        }
    }
    // Found whichever separators the asker spells the folder with.
    EXPECT_NE(listings.Find(fs::path(dir.path().native() + L"/a/deep")), nullptr);
    // A trailing separator must not hide the folder either.
    EXPECT_NE(listings.Find(fs::path(dir.path().native() + L"\\a\\")), nullptr);

    // A stopped walk ends without being finished, and lists nothing more.
    std::stop_source stopped;
    // The stop comes before the walk is built, so the outcome does not hang on how far a running
    // walk got.
    stopped.request_stop();
    FolderListings none;
    FolderWalk walk(dir.path(), {}, stopped.get_token());
    walk.Finish({dir.path().native()}, none);
    EXPECT_EQ(none.Find(dir / L"a"), nullptr);
}

}  // namespace
