// The contract every backend keeps under the Storage operations, run against each of them: the
// disk, a real FTP server on 127.0.0.1 (with and without machine listings), and a minimal
// backend that has none of the optional capabilities (so the general fallbacks run). Every refused operation is followed by reading
// back what was there.

#include "storage_fixture.h"

#include "storage/ftp_backend.h"
#include "storage/storage.h"
#include "support/servers/servers.h"

#include <QDateTime>

#include <algorithm>

namespace corvane::testing {
namespace {

const QString kUser = QStringLiteral("backup");
// The password holds a blank, a colon and a letter beyond ASCII, so the FTP login has to pass
// these through intact.
const QString kPassword = QStringLiteral("pa ss:wörd");

// A name with blanks, letters beyond ASCII and characters FTP commands and URLs treat specially.
const QString kOddName = QStringLiteral("Fotos Küche #1 %20 & [a];'+ 日本.txt");

// Deterministic bytes for comparing contents. Each byte is (i × 131 + i / 4093) & 0xff, so i = 2
// gives 262 & 255 = 6. The i / 4093 term shifts the sequence every 4093 bytes, so it does not
// simply repeat every 256 bytes.
QByteArray Pattern(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
    return data;
}

// Larger than one chunk of the disk copy, so every transfer reports progress before its end.
constexpr qint64 kLarge = 20 * 1024 * 1024;

// Where each storage under test keeps its root, so a test can look behind its back.
class DiskStore {
public:
    // The storage root is <dir>/store. The result is whether mkpath succeeded, and why is never
    // set.
    bool start(const QString& dir, QString&)
    {
        root_ = dir + QStringLiteral("/store");
        return QDir().mkpath(root_);
    }
    // Each call builds a new LocalBackend over the same root.
    std::unique_ptr<StorageBackend> make() const { return std::make_unique<LocalBackend>(root_); }
    QString folder() const { return root_; }   // the real folder of the storage root
    // For the disk the real folder and the root text are the same string.
    QString rootText() const { return root_; } // the root as the job kinds spell it

private:
    QString root_;
};

// Without machine listings (MLSD), as some servers are, a listing is made of names and a
// question per name.
template <bool kMachineListing>
class FtpStoreOf {
public:
    // The server serves <dir>/server, and the storage root is /dest inside it. If the server fails
    // to start, its error goes into why and SetUp reports it.
    bool start(const QString& dir, QString& why)
    {
        served_ = dir + QStringLiteral("/server");
        QDir().mkpath(folder());
        // Names-only mode is chosen by the template argument and must be set before the server
        // starts.
        server_.withoutMachineListing = !kMachineListing;
        if (!server_.start(served_, kUser, kPassword, false)) {
            why = server_.lastError();
            return false;
        }
        return true;
    }
    std::unique_ptr<StorageBackend> make() const
    {
        // Connects to the local server on the port it was given, with the test credentials and
        // default proxy settings, rooted at /dest.
        return std::make_unique<FtpBackend>(FtpEndpoint{QStringLiteral("127.0.0.1"), server_.port(), kUser, kPassword, true, false},
                                            net::ProxySettings{}, rootText());
    }
    // The disk folder behind the served /dest, where the test looks at the files directly.
    QString folder() const { return served_ + QStringLiteral("/dest"); }
    QString rootText() const { return QStringLiteral("/dest"); }

private:
    QString served_;
    FtpTestServer server_;
};
using FtpStore = FtpStoreOf<true>;
using FtpNamesOnlyStore = FtpStoreOf<false>;

// Uses the disk layout, but the backend is a FailingBackend that never refuses and has minimal
// set. With no recursive create, no tree removal and no replacing move, Storage must fall back to
// its general paths.
class MinimalStore : public DiskStore {
public:
    std::unique_ptr<StorageBackend> make() const
    {
        auto backend = std::make_unique<FailingBackend>(folder());
        backend->failures = 0;
        backend->minimal = true;
        return backend;
    }
};

template <typename Store>
class StorageContract : public ::testing::Test {
protected:
    // Every test gets a new store, a Storage that owns one backend and is connected, and an empty
    // local scratch folder at <dir>/local/.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        QString why;
        ASSERT_TRUE(store_.start(dir_.path(), why)) << why.toStdString();
        storage_ = std::make_unique<Storage>(store_.make());
        ASSERT_TRUE(storage_->connect());
        ASSERT_TRUE(QDir().mkpath(local(QString())));
    }

    // If the text does not parse, the test fails and this returns a default StoragePath, which the
    // tests treat as the destination root.
    static StoragePath at(const QString& text)
    {
        const Result<StoragePath> p = StoragePath::parse(text);
        EXPECT_TRUE(p) << text.toStdString();
        return p ? *p : StoragePath();
    }
    // The real file behind a storage-relative path, so a test can check results without going
    // through Storage.
    QString onStore(const QString& relative) const { return store_.folder() + QLatin1Char('/') + relative; }
    static void write(const QString& file, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    void place(const QString& relative, const QByteArray& bytes) const { write(onStore(relative), bytes); }
    static QByteArray read(const QString& file)
    {
        QFile f(file);
        // A file that cannot be opened reads as "<missing>", so a missing file never equals any
        // expected content, empty content included.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QByteArray held(const QString& relative) const { return read(onStore(relative)); }
    // The names are sorted, so comparisons do not depend on the order the listing comes in.
    QStringList entries(const QString& relative) const
    {
        QStringList names = EntriesOf(onStore(relative));
        names.sort();
        return names;
    }
    QString local(const QString& name) const { return dir_.path() + QStringLiteral("/local/") + name; }

    // Cancels once the transfer has moved its first bytes, as the window's button would.
    static TransferOptions cancelOnceStarted(std::atomic<bool>& cancel)
    {
        // Progress sets the flag after the first bytes move, and cancelled reads it. Both lambdas
        // hold a reference to the atomic, so it must outlive the transfer.
        TransferOptions o;
        o.progress = [&cancel](std::int64_t done, std::int64_t) {
            if (done > 0)
                cancel = true;
        };
        o.cancelled = [&cancel] { return cancel.load(); };
        return o;
    }

    QTemporaryDir dir_;
    Store store_;
    std::unique_ptr<Storage> storage_;
};

struct StoreNames {
    template <typename T>
    static std::string GetName(int)
    {
        // The type-name generator for gtest. The index is ignored, and any type not listed is
        // named Minimal.
        if constexpr (std::is_same_v<T, DiskStore>)
            return "Disk";
        else if constexpr (std::is_same_v<T, FtpStore>)
            return "Ftp";
        else if constexpr (std::is_same_v<T, FtpNamesOnlyStore>)
            return "FtpWithoutMachineListing";
        else
            return "Minimal";
    }
};

using Stores = ::testing::Types<DiskStore, FtpStore, FtpNamesOnlyStore, MinimalStore>;
// Every typed test below runs once for each store: disk, FTP, FTP without machine listings, and
// minimal.
TYPED_TEST_SUITE(StorageContract, Stores, StoreNames);

TYPED_TEST(StorageContract, PutCreatesTheFileUnderItsNameWithNothingBeside)
{
    Storage& s = *this->storage_;
    // 300 × 1024 + 7 = 307207 bytes, an odd size, copied under a name full of special characters.
    const QByteArray data = Pattern(300 * 1024 + 7);
    this->write(this->local(kOddName), data);
    this->write(this->local(QStringLiteral("empty")), {});
    ASSERT_TRUE(s.createFolders(this->at(QStringLiteral("Job"))));

    std::int64_t lastDone = 0, lastTotal = 0;
    TransferOptions progress;
    progress.progress = [&](std::int64_t done, std::int64_t total) {
        lastDone = done;
        lastTotal = total;
    };
    const Result<std::int64_t> put = s.putFile(this->local(kOddName), this->at(QStringLiteral("Job/") + kOddName), progress);
    ASSERT_TRUE(put) << put.status().message().toStdString();
    // The returned count and the last progress report must both equal the full size.
    EXPECT_EQ(*put, data.size());
    EXPECT_EQ(lastDone, data.size());
    EXPECT_EQ(lastTotal, data.size());
    ASSERT_TRUE(s.putFile(this->local(QStringLiteral("empty")), this->at(QStringLiteral("Job/empty")), {}));

    EXPECT_EQ(this->held(QStringLiteral("Job/") + kOddName), data) << "stored under its own name, byte for byte";
    EXPECT_EQ(this->held(QStringLiteral("Job/empty")), QByteArray());
    // After the puts, Job holds exactly the two names, so no temporary or partial name is left
    // behind. EntriesOf lists hidden files as well.
    EXPECT_EQ(this->entries(QStringLiteral("Job")), (QStringList{kOddName, QStringLiteral("empty")}));
}

TYPED_TEST(StorageContract, PutKeepsTheOldContentUntilEveryByteIsThere)
{
    Storage& s = *this->storage_;
    this->place(QStringLiteral("Job/a.bin"), "previous backup");
    const QByteArray data = Pattern(kLarge);
    this->write(this->local(QStringLiteral("a.bin")), data);

    int looks = 0, oldSeen = 0;
    TransferOptions o;
    o.progress = [&](std::int64_t done, std::int64_t total) {
        // Only reports made part-way through count, with some bytes sent but not all. Each of
        // those looks at the target must still find the old contents.
        if (done > 0 && done < total) {
            ++looks;
            oldSeen += this->held(QStringLiteral("Job/a.bin")) == "previous backup" ? 1 : 0;
        }
    };
    ASSERT_TRUE(s.putFile(this->local(QStringLiteral("a.bin")), this->at(QStringLiteral("Job/a.bin")), o));
    EXPECT_GT(looks, 0);
    EXPECT_EQ(oldSeen, looks) << "the target changed before the transfer ended";
    EXPECT_EQ(this->held(QStringLiteral("Job/a.bin")), data);
    // After success the target holds the new bytes, and the folder has no second entry.
    EXPECT_EQ(this->entries(QStringLiteral("Job")), QStringList{QStringLiteral("a.bin")});
}

TYPED_TEST(StorageContract, CancelledPutLeavesTheTargetAndNoPartialFile)
{
    Storage& s = *this->storage_;
    this->place(QStringLiteral("Job/a.bin"), "previous backup");
    this->write(this->local(QStringLiteral("a.bin")), Pattern(kLarge));
    std::atomic<bool> cancel{false};

    const Result<std::int64_t> put = s.putFile(this->local(QStringLiteral("a.bin")), this->at(QStringLiteral("Job/a.bin")),
                                               this->cancelOnceStarted(cancel));
    ASSERT_FALSE(put);
    EXPECT_EQ(put.status().code(), StatusCode::Cancelled);
    EXPECT_EQ(this->held(QStringLiteral("Job/a.bin")), QByteArray("previous backup"));
    EXPECT_EQ(this->entries(QStringLiteral("Job")), QStringList{QStringLiteral("a.bin")}) << "the partial file is gone";

    // The next attempt finds a working session.
    ASSERT_TRUE(s.prepareAttempt());
    this->write(this->local(QStringLiteral("small")), "new contents");
    ASSERT_TRUE(s.putFile(this->local(QStringLiteral("small")), this->at(QStringLiteral("Job/a.bin")), {}));
    EXPECT_EQ(this->held(QStringLiteral("Job/a.bin")), QByteArray("new contents"));
}

TYPED_TEST(StorageContract, PutOfAMissingLocalFileIsALocalFaultAndWritesNothing)
{
    Storage& s = *this->storage_;
    this->place(QStringLiteral("Job/gone.txt"), "previous backup");
    const Result<std::int64_t> put = s.putFile(this->local(QStringLiteral("gone.txt")), this->at(QStringLiteral("Job/gone.txt")), {});
    ASSERT_FALSE(put);
    // A missing local source gives NotFound, and the file already on the storage is left alone.
    EXPECT_EQ(put.status().code(), StatusCode::NotFound) << "the code that speaks of the local source";
    EXPECT_EQ(this->held(QStringLiteral("Job/gone.txt")), QByteArray("previous backup"));
    EXPECT_EQ(this->entries(QStringLiteral("Job")), QStringList{QStringLiteral("gone.txt")});
}

TYPED_TEST(StorageContract, GetReplacesTheLocalFileWithNothingBeside)
{
    Storage& s = *this->storage_;
    const QByteArray data = Pattern(kLarge + 3);
    this->place(QStringLiteral("Job/") + kOddName, data);
    this->write(this->local(QStringLiteral("out/older")), "older");

    // The first get overwrites an existing local file and the second creates a new one. Afterwards
    // "out" holds just those two names.
    ASSERT_TRUE(s.getFile(this->at(QStringLiteral("Job/") + kOddName), this->local(QStringLiteral("out/older")), {}));
    EXPECT_EQ(this->read(this->local(QStringLiteral("out/older"))), data);
    ASSERT_TRUE(s.getFile(this->at(QStringLiteral("Job/") + kOddName), this->local(QStringLiteral("out/new")), {}));
    EXPECT_EQ(this->read(this->local(QStringLiteral("out/new"))), data);
    EXPECT_EQ(EntriesOf(this->local(QStringLiteral("out"))), (QStringList{QStringLiteral("new"), QStringLiteral("older")}));
}

TYPED_TEST(StorageContract, FailedOrCancelledGetKeepsTheLocalFile)
{
    Storage& s = *this->storage_;
    this->place(QStringLiteral("Job/big.bin"), Pattern(kLarge));
    const QString target = this->local(QStringLiteral("out/target"));
    this->write(target, "keep me");

    // Asking for a remote file that does not exist gives NotFound with this exact message.
    const Status missing = s.getFile(this->at(QStringLiteral("Job/nothing")), target, {});
    EXPECT_EQ(missing.code(), StatusCode::NotFound);
    EXPECT_EQ(missing.message(), QStringLiteral("The file does not exist."));

    std::atomic<bool> cancel{false};
    // A get cancelled after its first bytes returns Cancelled. The local target keeps "keep me",
    // and no partial file sits beside it.
    EXPECT_EQ(s.getFile(this->at(QStringLiteral("Job/big.bin")), target, this->cancelOnceStarted(cancel)).code(),
              StatusCode::Cancelled);
    EXPECT_EQ(this->read(target), QByteArray("keep me"));
    EXPECT_EQ(EntriesOf(this->local(QStringLiteral("out"))), QStringList{QStringLiteral("target")});
}

TYPED_TEST(StorageContract, CreateFoldersMakesEveryLevel)
{
    Storage& s = *this->storage_;
    // Every missing level is created, even in names with a semicolon, blanks and parentheses.
    ASSERT_TRUE(s.createFolders(this->at(QStringLiteral("Job/2026-01-31 10;20;30 (Full)/a/b"))));
    EXPECT_TRUE(QFileInfo(this->onStore(QStringLiteral("Job/2026-01-31 10;20;30 (Full)/a/b"))).isDir());
    EXPECT_TRUE(s.createFolders(this->at(QStringLiteral("Job/2026-01-31 10;20;30 (Full)/a")))) << "an existing folder is fine";

    this->place(QStringLiteral("Job/file"), "a file");
    // A file in the way makes it fail, both for a path below the file and for the file's own path,
    // and the file is left intact.
    EXPECT_FALSE(s.createFolders(this->at(QStringLiteral("Job/file/sub"))));
    EXPECT_FALSE(s.createFolders(this->at(QStringLiteral("Job/file"))));
    EXPECT_EQ(this->held(QStringLiteral("Job/file")), QByteArray("a file"));
}

TYPED_TEST(StorageContract, RenameMovesFilesAndFoldersButNeverOntoATakenName)
{
    Storage& s = *this->storage_;
    this->place(QStringLiteral("Job/2026 (Full)/") + kOddName, "backup");
    this->place(QStringLiteral("Job/other.txt"), "someone else's");
    this->place(QStringLiteral("Other/y.txt"), "another job");

    // First a folder and then a file inside it are renamed, with special and non-ASCII names on
    // both sides.
    ASSERT_TRUE(s.rename(this->at(QStringLiteral("Job/2026 (Full)")), this->at(QStringLiteral("Job/renamed ä"))));
    ASSERT_TRUE(s.rename(this->at(QStringLiteral("Job/renamed ä/") + kOddName), this->at(QStringLiteral("Job/renamed ä/b & c"))));
    EXPECT_EQ(this->held(QStringLiteral("Job/renamed ä/b & c")), QByteArray("backup"));
    EXPECT_EQ(this->entries(QStringLiteral("Job")), (QStringList{QStringLiteral("other.txt"), QStringLiteral("renamed ä")}));

    // A rename onto an existing file, or onto an existing folder, fails with AlreadyExists. Moving
    // a folder into itself also fails, and every original file keeps its contents.
    const Status ontoFile = s.rename(this->at(QStringLiteral("Job/renamed ä/b & c")), this->at(QStringLiteral("Job/other.txt")));
    EXPECT_EQ(ontoFile.code(), StatusCode::AlreadyExists);
    const Status ontoFolder = s.rename(this->at(QStringLiteral("Job")), this->at(QStringLiteral("Other")));
    EXPECT_EQ(ontoFolder.code(), StatusCode::AlreadyExists);
    EXPECT_FALSE(s.rename(this->at(QStringLiteral("Job")), this->at(QStringLiteral("Job/inside"))));
    EXPECT_EQ(this->held(QStringLiteral("Job/renamed ä/b & c")), QByteArray("backup"));
    EXPECT_EQ(this->held(QStringLiteral("Job/other.txt")), QByteArray("someone else's"));
    EXPECT_EQ(this->held(QStringLiteral("Other/y.txt")), QByteArray("another job"));
    EXPECT_EQ(this->entries(QStringLiteral("Other")), QStringList{QStringLiteral("y.txt")});
}

TYPED_TEST(StorageContract, RemoveTreeTakesNestedFoldersAndEmptyFilesAndNothingElse)
{
    Storage& s = *this->storage_;
    // A path containing "empty" gets an empty file. The others get four bytes. A hidden file and a
    // non-ASCII name are included.
    for (const char* f : {"t/a", "t/empty", "t/s1/b", "t/s1/s2/c d", "t/s1/s2/s3/ü", "t/.hidden"})
        this->place(QString::fromUtf8(f), QByteArray(f).contains("empty") ? QByteArray() : QByteArray("data"));
    QDir().mkpath(this->onStore(QStringLiteral("t/s1/emptydir")));
    this->place(QStringLiteral("t2/keep"), "next door");

    // The whole tree goes, including an empty folder inside it, while the neighbouring t2 is left
    // untouched.
    ASSERT_TRUE(s.removeTree(this->at(QStringLiteral("t"))));
    EXPECT_FALSE(QFileInfo::exists(this->onStore(QStringLiteral("t"))));
    EXPECT_EQ(this->held(QStringLiteral("t2/keep")), QByteArray("next door"));
    EXPECT_FALSE(s.removeTree(this->at(QStringLiteral("t")))) << "a missing folder is a failure";
    // A default path, the root, is refused, so the whole destination can never be removed this
    // way.
    EXPECT_FALSE(s.removeTree(StoragePath())) << "never the whole destination";
    EXPECT_EQ(this->held(QStringLiteral("t2/keep")), QByteArray("next door"));
}

TYPED_TEST(StorageContract, RemovalsOfFilesAndEmptyFoldersRefuseWhatTheyMayNotTake)
{
    Storage& s = *this->storage_;
    this->place(QStringLiteral("full/f"), "x");
    QDir().mkpath(this->onStore(QStringLiteral("empty")));

    // Removing a folder that is not empty fails with a message that is not empty and fits on one
    // line.
    const Status notEmpty = s.removeEmptyFolder(this->at(QStringLiteral("full")));
    EXPECT_FALSE(notEmpty);
    EXPECT_FALSE(notEmpty.message().isEmpty());
    EXPECT_FALSE(notEmpty.message().contains(QLatin1Char('\n')));
    EXPECT_FALSE(s.removeFile(this->at(QStringLiteral("nothing"))));
    // removeFile fails for a missing name and for a folder.
    EXPECT_FALSE(s.removeFile(this->at(QStringLiteral("full")))) << "a folder is no file";
    EXPECT_EQ(this->held(QStringLiteral("full/f")), QByteArray("x"));

    // The session stays usable after refused requests.
    EXPECT_TRUE(s.removeEmptyFolder(this->at(QStringLiteral("empty"))));
    EXPECT_TRUE(s.removeFile(this->at(QStringLiteral("full/f"))));
    EXPECT_TRUE(s.removeEmptyFolder(this->at(QStringLiteral("full"))));
    EXPECT_TRUE(this->entries(QString()).isEmpty());
}

TYPED_TEST(StorageContract, ListGivesNamesKindsSizesAndTimes)
{
    Storage& s = *this->storage_;
    // The time is set in UTC and compared as seconds since the epoch, so the time zone and
    // sub-second precision make no difference.
    const QDateTime stamp(QDate(2020, 5, 6), QTime(7, 8, 9), Qt::UTC);
    this->place(QStringLiteral("Job/a.txt"), "12345");
    QFile stamped(this->onStore(QStringLiteral("Job/a.txt")));
    ASSERT_TRUE(stamped.open(QIODevice::ReadWrite));
    ASSERT_TRUE(stamped.setFileTime(stamp, QFileDevice::FileModificationTime));
    stamped.close();
    this->place(QStringLiteral("Job/") + kOddName, {});
    this->place(QStringLiteral("Job/sub/inner"), "not listed");
    // A name no storage path may hold is left out rather than handed on.
    this->place(QStringLiteral("Job/back\\slash"), "x");

    // Only direct children are listed, so sub/inner is not. The name containing a backslash is
    // left out, which leaves three entries.
    Result<std::vector<StorageEntry>> listed = s.list(this->at(QStringLiteral("Job")));
    ASSERT_TRUE(listed) << listed.status().message().toStdString();
    std::vector<StorageEntry> entries = *listed;
    // QString compares by UTF-16 code units, so kOddName, which starts with 'F' (0x46), sorts
    // before "a.txt" ('a' is 0x61) and "sub".
    std::sort(entries.begin(), entries.end(), [](const StorageEntry& a, const StorageEntry& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, kOddName);
    EXPECT_EQ(entries[0].kind, EntryKind::File);
    EXPECT_EQ(entries[0].size, 0);
    EXPECT_EQ(entries[1].name, QStringLiteral("a.txt"));
    EXPECT_EQ(entries[1].kind, EntryKind::File);
    EXPECT_EQ(entries[1].size, 5);
    EXPECT_EQ(entries[1].modified.toSecsSinceEpoch(), stamp.toSecsSinceEpoch());
    EXPECT_EQ(entries[2].name, QStringLiteral("sub"));
    EXPECT_EQ(entries[2].kind, EntryKind::Folder);

    // Listing the root works. Listing a folder that does not exist gives NotFound.
    EXPECT_TRUE(s.list(StoragePath()));
    const Result<std::vector<StorageEntry>> missing = s.list(this->at(QStringLiteral("none")));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.status().code(), StatusCode::NotFound) << missing.status().message().toStdString();
}

TYPED_TEST(StorageContract, StatTellsFilesFoldersAndNothing)
{
    Storage& s = *this->storage_;
    this->place(QStringLiteral("Job/a.txt"), "12345");
    const Result<StorageEntry> file = s.stat(this->at(QStringLiteral("Job/a.txt")));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, EntryKind::File);
    EXPECT_EQ(file->size, 5);
    // A folder and the root both report Folder. A missing name reports Missing as a normal result,
    // even when its parent is missing too.
    EXPECT_EQ(s.stat(this->at(QStringLiteral("Job")))->kind, EntryKind::Folder);
    EXPECT_EQ(s.stat(StoragePath())->kind, EntryKind::Folder);
    EXPECT_EQ(s.stat(this->at(QStringLiteral("Job/none")))->kind, EntryKind::Missing);
    EXPECT_EQ(s.stat(this->at(QStringLiteral("none/deeper")))->kind, EntryKind::Missing);
}

// The storage operations of a run get paths as text; the ones that lead out of the destination
// are refused before anything is asked of the storage, and what is out there stays as it was.
TYPED_TEST(StorageContract, PathsLeadingOutOfTheDestinationNeverReachIt)
{
    // The victim file sits beside the store folder, one level above the storage root.
    const QString victim = this->store_.folder() + QStringLiteral("/../victim");
    this->write(victim, "outside");
    this->place(QStringLiteral("Job/keep.txt"), "keep");
    this->write(this->local(QStringLiteral("src.txt")), "attack");

    // A separate job is attached to a new backend of the same store, so the run-level
    // FileOperation checks its text paths.
    EngineContext engine;
    FakeJob job(engine, QStringLiteral("Job"));
    AttachStorageBackend(job, this->store_.make(), this->store_.rootText());
    const QString root = this->store_.rootText();
    // The escapes are ".." steps, a ".." reached through backslashes, and a sibling folder whose
    // name only begins with the root's text (root + "2").
    const struct {
        TFileOperationType op;
        QString local;
        QString remote;
    } attempts[] = {
        {atRemoveRemoteFile, {}, root + QStringLiteral("/../victim")},
        {atCopyFromLocalToRemoteFile, this->local(QStringLiteral("src.txt")), root + QStringLiteral("/Job/../../victim")},
        {atCopyFromRemoteToLocalFile, this->local(QStringLiteral("stolen")), root + QStringLiteral("/../victim")},
        {atRemoveRemoteNotEmptyFolder, {}, root + QStringLiteral("/Job/../..")},
        {atRenameRemoteFile, root + QStringLiteral("/../victim"), root + QStringLiteral("/Job/keep.txt")},
        {atCreateRemoteFolder, {}, root + QStringLiteral("2/elsewhere")},
        {atRemoveRemoteFile, {}, root + QStringLiteral("/Job\\..\\keep.txt")},
    };
    for (const auto& a : attempts)
        EXPECT_EQ(FileOperation(job, a.op, a.local, a.remote, 3, true), orERROR_LocalAccess) << a.remote.toStdString();
    DisconnectFromStorage(job);

    // One error is counted per attempt. The log must contain no "Retry after" line, so none of the
    // refusals was retried.
    EXPECT_EQ(job.LastJobResult.ErrorsCount.load(), static_cast<int>(std::size(attempts)));
    EXPECT_TRUE(job.LastJobResult.Log.filter(QStringLiteral("Retry after")).isEmpty());
    EXPECT_EQ(this->read(victim), QByteArray("outside"));
    EXPECT_EQ(this->held(QStringLiteral("Job/keep.txt")), QByteArray("keep"));
    EXPECT_EQ(this->entries(QStringLiteral("Job")), QStringList{QStringLiteral("keep.txt")});
    EXPECT_FALSE(QFileInfo::exists(this->local(QStringLiteral("stolen"))));
    // The sibling folder "store2" was never created.
    EXPECT_FALSE(QFileInfo::exists(this->store_.folder() + QStringLiteral("2")));
}

// A storage with its own transactional upload gets the file under its final name at once.
class NativeUploadBackend final : public LocalBackend {
public:
    using LocalBackend::LocalBackend;
    QStringList uploads;
    int writes = 0;

protected:
    BackendCapabilities capabilities() const override
    {
        BackendCapabilities c = LocalBackend::capabilities();
        // Turning on transactionalUpload makes Storage call uploadAtOnce with the final name,
        // instead of writing to a partial name first.
        c.transactionalUpload = true;
        return c;
    }
    Result<std::int64_t> uploadAtOnce(const QString& local, const StoragePath& target, const TransferOptions& o) override
    {
        // Records the target path Storage asked for.
        uploads << target.text();
        // Removes any existing target, then writes directly under the final name with the base
        // class's writeFile, which bypasses this class's counting override.
        QFile::remove(absolute(target));
        const Result<WriteReport> w = LocalBackend::writeFile(local, target, o);
        // Turns the write report into the number of bytes sent, or passes the failure status on.
        return w ? Result<std::int64_t>(w->sent) : Result<std::int64_t>(w.status());
    }
    Result<WriteReport> writeFile(const QString& l, const StoragePath& t, const TransferOptions& o) override
    {
        // Counts the calls that go through this override. The test expects none.
        ++writes;
        return LocalBackend::writeFile(l, t, o);
    }
};

TEST(StorageTransactionalUpload, TakesTheBackendsOwnUploadInsteadOfAPartialName)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("store/Job")));
    QFile source(dir.filePath(QStringLiteral("a.txt")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("content");
    source.close();
    auto owned = std::make_unique<NativeUploadBackend>(dir.filePath(QStringLiteral("store")));
    NativeUploadBackend& backend = *owned;
    // Storage takes ownership of the backend. The reference taken just before stays valid as long
    // as storage lives.
    Storage storage(std::move(owned));

    const Result<std::int64_t> put = storage.putFile(source.fileName(), *StoragePath::parse(QStringLiteral("Job/a.txt")), {});
    ASSERT_TRUE(put);
    EXPECT_EQ(*put, 7);
    // There is exactly one upload, under the final name, and no call to writeFile. The returned 7
    // is the length of "content", and a.txt is the only entry.
    EXPECT_EQ(backend.uploads, QStringList{QStringLiteral("Job/a.txt")});
    EXPECT_EQ(backend.writes, 0);
    EXPECT_EQ(EntriesOf(dir.filePath(QStringLiteral("store/Job"))), QStringList{QStringLiteral("a.txt")});
}

} // namespace
} // namespace corvane::testing
