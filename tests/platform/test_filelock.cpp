// The file lock a run takes, against a second open of the same file.

#include "platform/filelock.h"
#include "platform/tempfolder.h"

namespace corvane::platform {
namespace {

TEST_F(TempFolderTest, ALockHeldByAnotherOpenFileIsRefusedUntilReleased)
{
    const QString path = Path(QStringLiteral("job.lock"));
    FileLock first = FileLock::TryAcquire(path);
    ASSERT_TRUE(first.held());
    // Same process, another open file description: the kernel lock still refuses.
    EXPECT_EQ(FileLock::TryAcquire(path).state(), FileLock::State::HeldElsewhere);
    FileLock moved = std::move(first);
    EXPECT_FALSE(first.held());
    EXPECT_EQ(FileLock::TryAcquire(path).state(), FileLock::State::HeldElsewhere);
    moved = FileLock();
    EXPECT_TRUE(FileLock::TryAcquire(path).held());

    const FileLock nowhere = FileLock::TryAcquire(Path(QStringLiteral("missing/job.lock")));
    EXPECT_EQ(nowhere.state(), FileLock::State::CannotOpen);
    EXPECT_EQ(nowhere.error(), std::errc::no_such_file_or_directory);
}

} // namespace
} // namespace corvane::platform
