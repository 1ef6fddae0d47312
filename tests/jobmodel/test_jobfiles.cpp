// Job files of the three kinds: round trips field by field, hand-built older versions, damaged
// and hostile bytes, and a storage copy opened where it was found.

#include "fixture.h"

#include "model/jobfile.h"
#include "jobs/appsdata/appcatalogue.h"
#include "jobs/appsdata/job_appsdata.h"
#include "jobs/driveimage/job_driveimage.h"
#include "jobs/files/job_files.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace corvane {
// Parameter lists that hold a kind print it by name rather than as raw bytes.
static void PrintTo(TJobKind kind, std::ostream* os)
{
    *os << (kind == TJobKind::FilesAndFolders ? "files" : kind == TJobKind::DriveImage ? "image" : "apps");
}
} // namespace corvane

namespace corvane::testing {
namespace {

// Every destination type's fields get distinct values, and a non-ASCII password, so a round trip
// that drops a block or mangles encoding shows up in the compare.
TDestinationSettings SampleDestination()
{
    TDestinationSettings d;
    d.DestinationType = dtNetwork;
    d.LocalOrExternalDrive = {QStringLiteral("/media/usb"), QStringLiteral("/backups")};
    d.Network = {QStringLiteral("alice"), QStringLiteral("pässwörd"), QStringLiteral("//server/share")};
    d.FTP = {7, QStringLiteral("/ftp/sub")};
    d.Cloud = {QStringLiteral("Google Drive"), QStringLiteral("/cloud")};
    return d;
}

// Weekday flags are set along with the day-of-month flags and the days-of-month type, so a round
// trip must keep the flags of the type that is not in use as well.
TSchedulingSettings SampleScheduling()
{
    TSchedulingSettings s;
    s.SchedulingType = stDaysOfMonth;
    s.DaysOfWeek[1] = s.DaysOfWeek[7] = true;
    s.DaysOfMonth[1] = s.DaysOfMonth[15] = s.DaysOfMonth[31] = true;
    s.TimeTable = {QStringLiteral("08:00:00"), QStringLiteral("21:30:15")};
    s.LastModificationDateTime = 45000.5;
    s.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = true;
    s.ShutdownPCInTheEnd = true;
    return s;
}

// Non-default values in all shared job fields, so a field lost in saving or loading makes
// ExpectSameBase fail.
void FillBase(TJob& job)
{
    job.LastJobResult.StartTime = 45001.25;
    job.LastJobResult.EndTime = 45001.5;
    job.LastJobResult.Cancelled = true;
    job.LastJobResult.ErrorsCount = 3;
    job.LastJobResult.WarningsCount = 4;
    job.LogList = {QStringLiteral("2024-03-07 09;05;00")};
    // The empty entry checks that empty strings in a list survive.
    job.BackupHistory = {QStringLiteral("07.03.2024 09:05:00: Backup is finished."), QString()};
    job.DestinationSettings = SampleDestination();
    job.SchedulingSettings = SampleScheduling();
}

void ExpectSameBase(const TJob& a, const TJob& b)
{
    EXPECT_EQ(a.LastJobResult.StartTime.load(), b.LastJobResult.StartTime.load());
    EXPECT_EQ(a.LastJobResult.EndTime.load(), b.LastJobResult.EndTime.load());
    EXPECT_EQ(a.LastJobResult.Cancelled.load(), b.LastJobResult.Cancelled.load());
    EXPECT_EQ(a.LastJobResult.ErrorsCount.load(), b.LastJobResult.ErrorsCount.load());
    EXPECT_EQ(a.LastJobResult.WarningsCount.load(), b.LastJobResult.WarningsCount.load());
    EXPECT_EQ(a.LogList, b.LogList);
    EXPECT_EQ(a.BackupHistory, b.BackupHistory);
    EXPECT_EQ(a.DestinationSettings, b.DestinationSettings);
    EXPECT_EQ(a.SchedulingSettings, b.SchedulingSettings);
    EXPECT_EQ(a.NewSubfolderIsCreatedForEachBackup, b.NewSubfolderIsCreatedForEachBackup);
    EXPECT_EQ(a.bmpIcon, b.bmpIcon);
}

void FillFiles(TJob_FilesAndFolders& job)
{
    FillBase(job);
    auto& s = job.Settings;
    s.Sources = {{QStringLiteral("/home/me/Documents/*"), QStringLiteral("/home/me/a.txt")}, ftExclude,
                 QStringLiteral("tmp;bak")};
    s.Backup = {btDifferential, bcSumExceedsPercentOfFullBackup, 7, 42, 3, true};
    s.Compression = {true, true, QStringLiteral("zip-secret"), caAES_256, clMax, QStringLiteral("zip;jpg"), true};
    job.ApplyBackupTypeToJob();
}

TEST_F(DataFolderTest, FilesJobLocalAndStorageFilesRoundTrip)
{
    TJob_FilesAndFolders job(engine_, QStringLiteral("Docs"));
    FillFiles(job);
    ASSERT_TRUE(job.SaveLocalJobFile(path("Docs.qvd")));

    TJob_FilesAndFolders loaded(engine_, QStringLiteral("Docs"));
    ASSERT_TRUE(loaded.LoadLocalJobFile(path("Docs.qvd")));
    EXPECT_EQ(loaded.Settings, job.Settings);
    ExpectSameBase(loaded, job);
    EXPECT_EQ(loaded.bmpIcon, TJobIcon::Differential);

    TRemoteBackupState state;
    state.MainBackupList = {QStringLiteral("Differential)"), QStringLiteral("2024-03-07 09;05;00 (Full)")};
    state.PreviousLocalFilesList = {QStringLiteral("Documents/a.txt")};
    state.PreviousLocalFilesTimeList = {QStringLiteral("2024-03-07 09:05:00:123")};
    state.PreviousLocalDirsList = {QStringLiteral("Documents")};
    // 5,000,000,000 is above 2,147,483,647, so the size has to survive as a 64-bit value.
    state.SizeOfLastFullBackup = 5'000'000'000LL;
    state.SizeOfAllIncrementsOrLastDifferentialCopy = 12345;
    ASSERT_TRUE(job.SaveRemoteJobFile(path("Docs.qvj"), state));

    // State only: the job's settings stay as they are.
    TJob_FilesAndFolders stateOnly(engine_, QStringLiteral("Docs"));
    TRemoteBackupState readState;
    ASSERT_TRUE(stateOnly.LoadRemoteJobFile(path("Docs.qvj"), false, readState));
    EXPECT_EQ(readState, state);
    EXPECT_EQ(stateOnly.Settings, TJob_FilesAndFolders::TSpecificSettings{});

    // Opened at the place it was written for: no warning, same settings, no schedule.
    TJob_FilesAndFolders opened(engine_, QStringLiteral("Docs"));
    // The reader claims the same network place the file was written for, so no warning is
    // expected.
    opened.DestinationSettings.DestinationType = dtNetwork;
    opened.DestinationSettings.Network = job.DestinationSettings.Network;
    int warnings = 0;
    TRemoteBackupState openedState;
    ASSERT_TRUE(opened.LoadRemoteJobFile(path("Docs.qvj"), true, openedState,
                                         [&](const QString&) { ++warnings; }));
    EXPECT_EQ(warnings, 0);
    EXPECT_EQ(openedState, state);
    EXPECT_EQ(opened.Settings, job.Settings);
    // A copy opened from storage comes in with scheduling disabled, though its timetable and days
    // are carried over.
    EXPECT_EQ(opened.SchedulingSettings.SchedulingType, stDisabled);
    EXPECT_EQ(opened.SchedulingSettings.TimeTable, job.SchedulingSettings.TimeTable);
    EXPECT_EQ(opened.SchedulingSettings.DaysOfMonth, job.SchedulingSettings.DaysOfMonth);
    EXPECT_EQ(opened.DestinationSettings.FTP.AccountID, -1); // another computer's account number is dropped
    // The cloud block comes from the file because the job was found on a network share, not in the
    // cloud.
    EXPECT_EQ(opened.DestinationSettings.Cloud, job.DestinationSettings.Cloud);
}

TEST_F(DataFolderTest, DriveImageAndAppsJobFilesRoundTrip)
{
    TJob_DriveImage image(engine_, QStringLiteral("Sys"));
    FillBase(image);
    // Drive list, the autoclean flag and the number of versions to keep as a string.
    image.Settings = {{QStringLiteral("/"), QStringLiteral("/home")}, true, QStringLiteral("12")};
    ASSERT_TRUE(image.SaveLocalJobFile(path("Sys.qvd")));
    TJob_DriveImage image2(engine_, QStringLiteral("Sys"));
    ASSERT_TRUE(image2.LoadLocalJobFile(path("Sys.qvd")));
    EXPECT_EQ(image2.Settings, image.Settings);
    image.NewSubfolderIsCreatedForEachBackup = true; // what a load sets
    ExpectSameBase(image2, image);
    // Expected false for a drive image job after loading.
    EXPECT_FALSE(image2.CanPause);

    ASSERT_TRUE(image.SaveRemoteJobFile(path("Sys.qvj")));
    TJob_DriveImage image3(engine_, QStringLiteral("Sys"));
    image3.DestinationSettings.DestinationType = dtNetwork;
    image3.DestinationSettings.Network = image.DestinationSettings.Network;
    // Drive image and apps jobs use the overload without a state argument.
    ASSERT_TRUE(image3.LoadRemoteJobFile(path("Sys.qvj"), true));
    EXPECT_EQ(image3.Settings, image.Settings);
    EXPECT_EQ(image3.DestinationSettings.LocalOrExternalDrive, image.DestinationSettings.LocalOrExternalDrive);

    // Unused is in the catalogue but not chosen, and Editor comes before Game, unlike the order in
    // AppNames.
    const TAppCatalogue catalogue = {
        {QStringLiteral("Editor"), QStringLiteral("Tools"), {QStringLiteral("%HOME%/.editor")}, {}},
        {QStringLiteral("Game"), QStringLiteral("Games"), {QStringLiteral("%STEAM%/saves")},
         {QStringLiteral("HKEY_CURRENT_USER\\Software\\Game")}},
        {QStringLiteral("Unused"), QStringLiteral("Tools"), {}, {}},
    };
    // The supplier lambda captures catalogue by reference, so apps must not outlive it.
    TJob_AppsData apps(engine_, QStringLiteral("Apps"), [&] { return catalogue; });
    FillBase(apps);
    apps.Settings.AppNames = {QStringLiteral("Game"), QStringLiteral("Editor")};
    // Expected true; of the chosen entries only Game lists an HKEY_ registry key.
    EXPECT_TRUE(apps.RequiresElevationForBackup());
    ASSERT_TRUE(apps.SaveLocalJobFile(path("Apps.qvd")));
    // No catalogue supplier here: reading the local file is compared on settings alone.
    TJob_AppsData apps2(engine_, QStringLiteral("Apps"));
    ASSERT_TRUE(apps2.LoadLocalJobFile(path("Apps.qvd")));
    EXPECT_EQ(apps2.Settings, apps.Settings);
    ExpectSameBase(apps2, apps);

    ASSERT_TRUE(apps.SaveRemoteJobFile(path("Apps.qvj")));
    TJob_AppsData apps3(engine_, QStringLiteral("Apps"));
    apps3.DestinationSettings = apps.DestinationSettings;
    ASSERT_TRUE(apps3.LoadRemoteJobFile(path("Apps.qvj"), true));
    EXPECT_EQ(apps3.Settings, apps.Settings);
    // The storage copy carries the chosen entries in catalogue order, not the others.
    ASSERT_EQ(apps3.RemoteAppsData.size(), 2);
    EXPECT_EQ(apps3.RemoteAppsData[0], catalogue[0]);
    EXPECT_EQ(apps3.RemoteAppsData[1], catalogue[1]);
}

// ---- older versions, built by hand ----------------------------------------------------------

struct FilesVersionCase {
    // The number written first; the older layouts differ by version as built in BuildFilesLocal.
    int version;
    QStringList storedSources;
    // Written as a raw byte; what it maps to depends on the version (see the cases).
    std::uint8_t filterByte;
    QStringList expectedSources;
    TFilterType expectedFilter;
    int expectedErrors; // and warnings
    // Only version 5 and later write this flag; for older versions it is expected false whatever
    // it holds.
    bool removeOldStored;
    friend void PrintTo(const FilesVersionCase& c, std::ostream* os) { *os << "version " << c.version; }
};

// Hand-built local files job file in the layout of the given version: the kind field only from
// version 4, 32-bit counts from version 3 (one byte each before), an obsolete block in version 1,
// and the remove-old flag from version 5.
QByteArray BuildFilesLocal(const FilesVersionCase& c)
{
    RecordWriter w;
    w.writeInt32(c.version);
    // The value 1 is the kind field, which only versions after 3 carry.
    if (c.version > 3)
        w.writeInt32(1);
    w.writeDateTime(45000.0);
    w.writeDateTime(45000.1);
    w.writeBoolean(false);
    if (c.version >= 3) {
        w.writeInt32(2);
        w.writeInt32(5);
    } else {
        w.writeByte(9);
        w.writeByte(9);
    }
    w.writeStringList({QStringLiteral("log1")});
    w.writeStringList({QStringLiteral("history1")});
    w.writeStringList(c.storedSources);
    w.writeByte(c.filterByte);
    w.writeString(QStringLiteral("txt"));
    // Version 1 has extra fields after the extensions, which the loader must read past without
    // using.
    if (c.version == 1) {
        w.writeStringList({QStringLiteral("obsolete")});
        w.writeByte(1);
        w.writeString(QStringLiteral("obsolete too"));
    }
    jobfile::WriteDestination(w, SampleDestination());
    w.writeInt32(btFull);
    w.writeInt32(bcEveryCopies);
    w.writeInt32(6);
    w.writeInt32(60);
    w.writeInt32(2);
    // From version 5 a flag sits between the backup integers and the compression block.
    if (c.version >= 5)
        w.writeBoolean(c.removeOldStored);
    w.writeBoolean(true);
    w.writeBoolean(false);
    w.writeString(QString());
    w.writeInt32(caAES_128);
    w.writeInt32(clFastest);
    w.writeString(QStringLiteral("jpg"));
    w.writeBoolean(false);
    jobfile::WriteScheduling(w, SampleScheduling());
    return w.take();
}

class FilesOlderVersions : public DataFolderTest, public ::testing::WithParamInterface<FilesVersionCase> {};

TEST_P(FilesOlderVersions, LoadAsTheFormatOfTheirTimeSays)
{
    const FilesVersionCase& c = GetParam();
    writeSealed(QStringLiteral("Old.qvd"), BuildFilesLocal(c));
    TJob_FilesAndFolders job(engine_, QStringLiteral("Old"));
    ASSERT_TRUE(job.LoadLocalJobFile(path("Old.qvd")));
    EXPECT_EQ(job.Settings.Sources.List, c.expectedSources);
    EXPECT_EQ(job.Settings.Sources.FilterType, c.expectedFilter);
    EXPECT_EQ(job.Settings.Sources.Extensions, QStringLiteral("txt"));
    EXPECT_EQ(job.LastJobResult.ErrorsCount.load(), c.expectedErrors);
    EXPECT_EQ(job.LastJobResult.WarningsCount.load(), c.version >= 3 ? 5 : 1);
    // Only version 5 writes the flag; every case stores true, so the older versions expect false.
    EXPECT_EQ(job.Settings.Backup.RemoveOldBackupsBeforeStartingNewBackup, c.removeOldStored && c.version >= 5);
    EXPECT_EQ(job.Settings.Backup.BackupType, btFull);
    EXPECT_EQ(job.Settings.Compression.CompressionLevel, clFastest);
    EXPECT_EQ(job.DestinationSettings, SampleDestination());
    EXPECT_EQ(job.SchedulingSettings, SampleScheduling());
    EXPECT_EQ(job.LogList, QStringList{QStringLiteral("log1")});
    // Derived from the stored btFull, as ApplyBackupTypeToJob derives it.
    EXPECT_EQ(job.bmpIcon, TJobIcon::Full);

    // The storage reader accepts the same versions (its state block replaces the result).
    RecordWriter remote;
    const QByteArray local = BuildFilesLocal(c);
    // skip reads past the version (and kind), then ReadLocalState consumes the last-result, log
    // and history block for that version, so its position marks where the settings begin.
    RecordReader skip(local);
    skip.readInt32();
    if (c.version > 3)
        skip.readInt32();
    jobfile::ReadLocalState(skip, c.version);
    // The storage copy is the same header, a state block of four string lists and two 64-bit
    // sizes, then the local file's settings bytes unchanged.
    remote.writeInt32(c.version);
    if (c.version > 3)
        remote.writeInt32(1);
    for (int i = 0; i < 4; ++i)
        remote.writeStringList({QStringLiteral("line %1").arg(i)});
    remote.writeInt64(10);
    remote.writeInt64(20);
    remote.writeRaw(local.mid(skip.position()));
    writeSealed(QStringLiteral("Old.qvj"), remote.data());
    TJob_FilesAndFolders opened(engine_, QStringLiteral("Old"));
    // The reader is at the place the file names, so no relocation happens.
    opened.DestinationSettings = SampleDestination();
    TRemoteBackupState state;
    ASSERT_TRUE(opened.LoadRemoteJobFile(path("Old.qvj"), true, state));
    EXPECT_EQ(opened.Settings.Sources.List, c.expectedSources);
    // The second of the two sizes is the size of all increments or the last differential copy,
    // here 20.
    EXPECT_EQ(state.SizeOfAllIncrementsOrLastDifferentialCopy, 20);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, FilesOlderVersions,
    ::testing::Values(
        // The first format stored folders without "*"; the conversion appends it.
        FilesVersionCase{1, {QStringLiteral("/data"), QStringLiteral("/"), QStringLiteral("/home/me/a.txt")}, 1,
                         {QStringLiteral("/data/*"), QStringLiteral("/*"), QStringLiteral("/home/me/a.txt")},
                         ftIncludeOnly, 1, true},
        // Version 2: one-byte counts read as 1, the filter a Boolean.
        FilesVersionCase{2, {QStringLiteral("/data")}, 0, {QStringLiteral("/data")}, ftNoFilters, 1, true},
        FilesVersionCase{2, {QStringLiteral("/data/*")}, 7, {QStringLiteral("/data/*")}, ftIncludeOnly, 1, true},
        FilesVersionCase{3, {QStringLiteral("/data/*")}, 2, {QStringLiteral("/data/*")}, ftExclude, 2, true},
        FilesVersionCase{4, {QStringLiteral("/data/*")}, 1, {QStringLiteral("/data/*")}, ftIncludeOnly, 2, true},
        FilesVersionCase{5, {}, 0, {}, ftNoFilters, 2, true}),
    [](const auto& info) {
        // The filter byte is part of the name because version 2 appears twice; the names are
        // v1_filterByte1, v2_filterByte0, v2_filterByte7 and so on.
        return "v" + std::to_string(info.param.version) + "_filterByte" + std::to_string(info.param.filterByte);
    });

// Same header rules as the files layout, but the settings are only a drive list, a flag and a keep
// string for images, or a list of app names for apps, with no backup or compression blocks.
QByteArray BuildOtherKindLocal(int version, TJobKind kind)
{
    RecordWriter w;
    w.writeInt32(version);
    if (version > 3)
        w.writeInt32(static_cast<std::int32_t>(kind));
    w.writeDateTime(45000.0);
    w.writeDateTime(45000.1);
    w.writeBoolean(true);
    if (version >= 3) {
        w.writeInt32(2);
        w.writeInt32(5);
    } else {
        w.writeByte(0);
        w.writeByte(0);
    }
    w.writeStringList({});
    w.writeStringList({QStringLiteral("h")});
    if (kind == TJobKind::DriveImage) {
        w.writeStringList({QStringLiteral("/")});
        w.writeBoolean(true);
        w.writeString(QStringLiteral("5"));
    } else {
        w.writeStringList({QStringLiteral("Game")});
    }
    jobfile::WriteDestination(w, SampleDestination());
    jobfile::WriteScheduling(w, SampleScheduling());
    return w.take();
}

// Eight cases: two kinds times versions 1 to 4.
class OtherKindVersions : public DataFolderTest, public ::testing::WithParamInterface<std::tuple<TJobKind, int>> {};

TEST_P(OtherKindVersions, LoadWithTheirCountRule)
{
    const auto [kind, version] = GetParam();
    writeSealed(QStringLiteral("Old.qvd"), BuildOtherKindLocal(version, kind));
    std::unique_ptr<TJob> job;
    if (kind == TJobKind::DriveImage)
        job = std::make_unique<TJob_DriveImage>(engine_, QStringLiteral("Old"));
    else
        job = std::make_unique<TJob_AppsData>(engine_, QStringLiteral("Old"));
    ASSERT_TRUE(job->LoadLocalJobFile(path("Old.qvd")));
    EXPECT_EQ(job->LastJobResult.ErrorsCount.load(), version >= 3 ? 2 : 1);
    EXPECT_EQ(job->LastJobResult.WarningsCount.load(), version >= 3 ? 5 : 1);
    EXPECT_EQ(job->SchedulingSettings, SampleScheduling());
    EXPECT_EQ(job->DestinationSettings, SampleDestination());
    if (kind == TJobKind::DriveImage) {
        auto& image = static_cast<TJob_DriveImage&>(*job);
        EXPECT_EQ(image.Settings.NumberOfBackupVersionsToKeep, QStringLiteral("5"));
        // A load sets the subfolder flag for drive images and leaves it false for apps jobs.
        EXPECT_TRUE(image.NewSubfolderIsCreatedForEachBackup);
    } else {
        EXPECT_EQ(static_cast<TJob_AppsData&>(*job).Settings.AppNames, QStringList{QStringLiteral("Game")});
        EXPECT_FALSE(job->NewSubfolderIsCreatedForEachBackup);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, OtherKindVersions,
                         ::testing::Combine(::testing::Values(TJobKind::DriveImage, TJobKind::AppsData),
                                            ::testing::Values(1, 2, 3, 4)),
                         [](const auto& info) {
                             // Names such as "DriveImage_v3".
                             const bool image = std::get<0>(info.param) == TJobKind::DriveImage;
                             return std::string(image ? "DriveImage" : "AppsData") + "_v" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A version-1 image storage copy has no kind field and no state block: the drive list follows the
// version directly.
TEST_F(DataFolderTest, DriveImageStorageCopyOfTheFirstFormatConvertsItsDrives)
{
    RecordWriter w;
    w.writeInt32(1);
    w.writeStringList({QStringLiteral("/mnt/data"), QStringLiteral("/")});
    w.writeBoolean(false);
    w.writeString(QStringLiteral("3"));
    jobfile::WriteDestination(w, TDestinationSettings{});
    jobfile::WriteScheduling(w, TSchedulingSettings{});
    writeSealed(QStringLiteral("Sys.qvj"), w.data());
    TJob_DriveImage job(engine_, QStringLiteral("Sys"));
    ASSERT_TRUE(job.LoadRemoteJobFile(path("Sys.qvj"), true));
    EXPECT_EQ(job.Settings.SourceDrivesList, (QStringList{QStringLiteral("/mnt/data/*"), QStringLiteral("/*")}));
}

// ---- a storage copy opened somewhere else ----------------------------------------------------

struct MovedCase {
    const char* label;
    TDestinationType storedType; // the other fields are SampleDestination()'s
    TDestinationSettings foundAt; // where the file was found
    // Whether exactly one relocation warning is expected.
    bool warns;
    friend void PrintTo(const MovedCase& c, std::ostream* os) { *os << c.label; }
};

class StorageCopyOpenedElsewhere : public DataFolderTest, public ::testing::WithParamInterface<MovedCase> {};

TEST_P(StorageCopyOpenedElsewhere, KeepsThePlaceItWasFoundAndWarnsOnce)
{
    const MovedCase& c = GetParam();
    // Each case runs for all three kinds, whose storage readers share the relocation rule.
    for (TJobKind kind : {TJobKind::FilesAndFolders, TJobKind::DriveImage, TJobKind::AppsData}) {
        // Failure output then shows which kind was running.
        SCOPED_TRACE(static_cast<int>(kind));
        std::unique_ptr<TJob> writer, reader;
        if (kind == TJobKind::FilesAndFolders) {
            writer = std::make_unique<TJob_FilesAndFolders>(engine_, QStringLiteral("J"));
            reader = std::make_unique<TJob_FilesAndFolders>(engine_, QStringLiteral("J"));
        } else if (kind == TJobKind::DriveImage) {
            writer = std::make_unique<TJob_DriveImage>(engine_, QStringLiteral("J"));
            reader = std::make_unique<TJob_DriveImage>(engine_, QStringLiteral("J"));
        } else {
            writer = std::make_unique<TJob_AppsData>(engine_, QStringLiteral("J"));
            reader = std::make_unique<TJob_AppsData>(engine_, QStringLiteral("J"));
        }
        FillBase(*writer);
        // All other destination fields stay those FillBase set from SampleDestination().
        writer->DestinationSettings.DestinationType = c.storedType;
        ASSERT_TRUE(writer->SaveRemoteJobFile(path("J.qvj")));
        reader->DestinationSettings = c.foundAt;
        reader->SchedulingSettings.TimeTable = {QStringLiteral("06:00:00")};
        QStringList messages;
        ASSERT_TRUE(reader->LoadRemoteJobFile(path("J.qvj"), true, [&](const QString& m) { messages << m; }));
        EXPECT_EQ(messages.size(), c.warns ? 1 : 0);
        if (c.warns) {
            EXPECT_EQ(messages[0], QStringLiteral("Destination settings of backup has been changed to actual location."));
        }
        // The fields of the type it was found at stay; the other types' come from the file.
        TDestinationSettings expected = SampleDestination();
        expected.DestinationType = c.foundAt.DestinationType;
        // The account number is always the reader's, never the file's, whatever the found type; in
        // "ftp account numbers are not compared" that is 99, not the stored 7.
        expected.FTP.AccountID = c.foundAt.FTP.AccountID;
        // Only the block of the found type is taken from the place; the blocks of the other types
        // keep the file's values.
        switch (c.foundAt.DestinationType) {
        case dtLocalOrExternalDrive:
            expected.LocalOrExternalDrive = c.foundAt.LocalOrExternalDrive;
            break;
        case dtNetwork:
            expected.Network = c.foundAt.Network;
            break;
        case dtFTP:
            expected.FTP = c.foundAt.FTP;
            break;
        case dtCloud:
            expected.Cloud = c.foundAt.Cloud;
            break;
        }
        EXPECT_EQ(reader->DestinationSettings, expected);
        EXPECT_EQ(reader->SchedulingSettings.SchedulingType, stDisabled);
        EXPECT_EQ(reader->SchedulingSettings.TimeTable,
                  (QStringList{QStringLiteral("06:00:00"), QStringLiteral("08:00:00"), QStringLiteral("21:30:15")}));
    }
}

// Builds a destination of the given type with the setter filling in the fields that matter; the
// rest stay default.
TDestinationSettings At(TDestinationType type, const std::function<void(TDestinationSettings&)>& set)
{
    TDestinationSettings d;
    d.DestinationType = type;
    set(d);
    return d;
}

// Trace for "network copy found on a drive": the drive block equals the file's, but the type
// differs from the stored network type, so a warning is expected; "same share other user" warns on
// the username alone.
INSTANTIATE_TEST_SUITE_P(
    Places, StorageCopyOpenedElsewhere,
    ::testing::Values(
        MovedCase{"same network share", dtNetwork,
                  At(dtNetwork, [](auto& d) { d.Network = SampleDestination().Network; }), false},
        MovedCase{"same share other user", dtNetwork, At(dtNetwork, [](auto& d) {
                      d.Network = SampleDestination().Network;
                      d.Network.Username = QStringLiteral("bob");
                  }),
                  true},
        MovedCase{"another drive", dtLocalOrExternalDrive,
                  At(dtLocalOrExternalDrive, [](auto& d) { d.LocalOrExternalDrive = {"/media/other", "/backups"}; }),
                  true},
        MovedCase{"network copy found on a drive", dtNetwork,
                  At(dtLocalOrExternalDrive, [](auto& d) { d.LocalOrExternalDrive = SampleDestination().LocalOrExternalDrive; }),
                  true},
        MovedCase{"ftp account numbers are not compared", dtFTP, At(dtFTP, [](auto& d) { d.FTP = {99, "/ftp/sub"}; }),
                  false},
        MovedCase{"ftp other folder", dtFTP, At(dtFTP, [](auto& d) { d.FTP = {7, "/elsewhere"}; }), true},
        MovedCase{"same cloud", dtCloud, At(dtCloud, [](auto& d) { d.Cloud = SampleDestination().Cloud; }), false},
        MovedCase{"other cloud service", dtCloud, At(dtCloud, [](auto& d) { d.Cloud = {"DropBox", "/cloud"}; }), true}),
    [](const auto& info) {
        // Everything but letters is removed, so "same network share" becomes "samenetworkshare".
        QString n = QString::fromLatin1(info.param.label);
        n.replace(QRegularExpression(QStringLiteral("[^A-Za-z]")), QString());
        return n.toStdString();
    });

// ---- damaged and hostile files ---------------------------------------------------------------

TEST_F(DataFolderTest, DamagedLocalFilesFailWithCodeOneAndLeaveTheJobAlone)
{
    TJob_FilesAndFolders files(engine_, QStringLiteral("F"));
    FillFiles(files);
    TJob_DriveImage image(engine_, QStringLiteral("I"));
    FillBase(image);
    TJob_AppsData apps(engine_, QStringLiteral("A"));
    FillBase(apps);
    // Each kind saves a good file, then every cut of it is loaded by a fresh job of the same kind.
    for (TJob* job : std::initializer_list<TJob*>{&files, &image, &apps}) {
        ASSERT_TRUE(job->SaveLocalJobFile(path("x.qvd")));
        const RecordFileContents whole = ReadRecordFile(path("x.qvd"));
        // Every cut of a good file is a damaged file; a few are enough to cover each block.
        for (qsizetype cut : {qsizetype(0), qsizetype(3), qsizetype(20), whole.plain.size() / 2, whole.plain.size() - 1}) {
            // Only the plain content is cut and then sealed again, so the loader gets past the
            // outer layer and fails on the short content itself.
            writeSealed(QStringLiteral("x.qvd"), whole.plain.left(cut));
            // A fresh job for each cut, so nothing a previous load might have set can make the
            // checks below pass.
            std::unique_ptr<TJob> fresh;
            if (job == &files)
                fresh = std::make_unique<TJob_FilesAndFolders>(engine_, QStringLiteral("F"));
            else if (job == &image)
                fresh = std::make_unique<TJob_DriveImage>(engine_, QStringLiteral("I"));
            else
                fresh = std::make_unique<TJob_AppsData>(engine_, QStringLiteral("A"));
            events();
            EXPECT_FALSE(fresh->LoadLocalJobFile(path("x.qvd"))) << cut;
            EXPECT_EQ(events(), QStringList{QStringLiteral("Error loading job \"%1\". Code: 1").arg(fresh->stJobName)});
            // A failed load applies none of what it read: end time, history and destination keep
            // their defaults.
            EXPECT_EQ(fresh->LastJobResult.EndTime.load(), 0.0);
            EXPECT_TRUE(fresh->BackupHistory.isEmpty());
            EXPECT_EQ(fresh->DestinationSettings, TDestinationSettings{});
        }
    }
    // A missing file fails silently; a storage copy that is missing changes nothing and is fine.
    EXPECT_FALSE(files.LoadLocalJobFile(path("none.qvd")));
    EXPECT_TRUE(events().isEmpty());
    TRemoteBackupState state;
    state.SizeOfLastFullBackup = 77;
    // A missing storage copy returns true and leaves the passed state untouched, still 77.
    EXPECT_TRUE(files.LoadRemoteJobFile(path("none.qvj"), true, state));
    EXPECT_EQ(state.SizeOfLastFullBackup, 77);
}

TEST_F(DataFolderTest, UnreadableFileFailsWithCodeTwo)
{
    // A folder under the file's name cannot be opened as a file, whatever the rights.
    TJob_DriveImage job(engine_, QStringLiteral("I"));
    // A folder at I.qvd makes opening fail, which is code 2, unlike code 1 for damaged content.
    ASSERT_TRUE(QDir().mkpath(path("I.qvd")));
    EXPECT_FALSE(job.LoadLocalJobFile(path("I.qvd")));
    EXPECT_EQ(events(), QStringList{QStringLiteral("Error loading job \"I\". Code: 2")});
}

TEST_F(DataFolderTest, OutOfRangeOrdinalsAndVersionsAreDamage)
{
    // A destination type, date or version no writer ever produced must not reach code that
    // switches or counts on them.
    TJob_FilesAndFolders job(engine_, QStringLiteral("F"));
    ASSERT_TRUE(job.SaveLocalJobFile(path("F.qvd")));
    const QByteArray good = ReadRecordFile(path("F.qvd")).plain;
    // Adds up the widths written before the destination type in a default files job: version 4,
    // kind 4, two dates 8 each, cancelled flag 1, two counts 4 each, then log, history, sources 4
    // each, filter 1 and extensions 4, each list or string empty in a default job; 50 in all.
    const qsizetype destinationTypeAt = 4 + 4 + 8 + 8 + 1 + 4 + 4 + 4 + 4 + 4 + 1 + 4;
    struct Patch {
        qsizetype at;
        std::int32_t value;
    } patches[] = {{0, 6}, {0, 0}, {0, -1}, {destinationTypeAt, 4}, {destinationTypeAt, -3},
                   {12, -1}}; // the last: a start time that is not a number
    for (const Patch& p : patches) {
        QByteArray bad = good;
        // The value is written low byte first over four bytes at p.at.
        for (int i = 0; i < 4; ++i)
            bad[p.at + i] = static_cast<char>((static_cast<std::uint32_t>(p.value) >> (8 * i)) & 0xFF);
        writeSealed(QStringLiteral("F.qvd"), bad);
        TJob_FilesAndFolders fresh(engine_, QStringLiteral("F"));
        // Every patch must make the load fail.
        EXPECT_FALSE(fresh.LoadLocalJobFile(path("F.qvd"))) << p.at << " " << p.value;
    }
}

TEST_F(DataFolderTest, RandomBytesNeverCrashAReader)
{
    // A fixed seed makes every run produce the same 300 damaged files.
    QRandomGenerator rng(20261212);
    TJob_FilesAndFolders files(engine_, QStringLiteral("F"));
    FillFiles(files);
    // The seed is a storage copy of a files job; the damaged bytes are fed to the local and
    // storage readers of all three kinds, and only the absence of a crash is checked.
    ASSERT_TRUE(files.SaveRemoteJobFile(path("seed.qvj"), TRemoteBackupState{{"Full)"}, {}, {}, {}, 1, 2}));
    const QByteArray seed = ReadRecordFile(path("seed.qvj")).plain;
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = seed;
        // Between 1 and 8 random bytes per round are set to random values; two flips may hit the
        // same byte.
        const int flips = 1 + rng.bounded(8);
        for (int i = 0; i < flips; ++i)
            bytes[rng.bounded(int(bytes.size()))] = static_cast<char>(rng.bounded(256));
        writeSealed(QStringLiteral("r.qvd"), bytes);
        TJob_FilesAndFolders f(engine_, QStringLiteral("F"));
        TJob_DriveImage d(engine_, QStringLiteral("D"));
        TJob_AppsData a(engine_, QStringLiteral("A"));
        TRemoteBackupState st;
        f.LoadLocalJobFile(path("r.qvd"));
        f.LoadRemoteJobFile(path("r.qvd"), true, st);
        d.LoadLocalJobFile(path("r.qvd"));
        d.LoadRemoteJobFile(path("r.qvd"), true);
        a.LoadLocalJobFile(path("r.qvd"));
        a.LoadRemoteJobFile(path("r.qvd"), true);
    }
    // A huge entry count in an apps storage copy is refused before anything is allocated.
    RecordWriter w;
    w.writeInt32(4);
    w.writeInt32(3);
    w.writeInt32(1);
    // An entry count of 0x7FFFFFFF, that is 2,147,483,647, with no entries following it.
    w.writeInt32(0x7FFFFFFF);
    writeSealed(QStringLiteral("huge.qvj"), w.data());
    TJob_AppsData a(engine_, QStringLiteral("A"));
    EXPECT_FALSE(a.LoadRemoteJobFile(path("huge.qvj"), true));
    // The result is dropped; only the events the refused load logged are drawn off.
    events();
}

TEST_F(DataFolderTest, SavingIntoAMissingFolderFailsWithTheSettingsMessage)
{
    TJob_AppsData job(engine_, QStringLiteral("A"));
    const QString target = path("no/such/folder/A.qvd");
    // Saving fails because the folder is missing, and the single event names the target path.
    EXPECT_FALSE(job.SaveLocalJobFile(target));
    EXPECT_EQ(events(), QStringList{QStringLiteral("Unable to save the settings. Please check the possibility to write "
                                                   "to the file: ") + target});
}

} // namespace
} // namespace corvane::testing

namespace corvane::testing {
namespace {

TEST(AppCatalogueFiles, BlocksCategoriesAndEmptyNames)
{
    // Blocks are separated by an empty line: the first line is the app name, lines starting with
    // HKEY_ are registry keys, and the others are folders; CRLF endings are accepted, and every
    // entry gets the category passed in.
    const TAppCatalogue parsed = ParseAppCatalogueText(
        QStringLiteral("App A\r\n%APPDATA%\\A\r\nHKEY_CURRENT_USER\\Software\\A\r\n\r\nApp B\r\nC:\\B\\*.sav\r\n"),
        QStringLiteral("Games"));
    ASSERT_EQ(parsed.size(), 2);
    EXPECT_EQ(parsed[0], (TAppData{QStringLiteral("App A"), QStringLiteral("Games"), {QStringLiteral("%APPDATA%\\A")},
                                   {QStringLiteral("HKEY_CURRENT_USER\\Software\\A")}}));
    EXPECT_EQ(parsed[1].AppName, QStringLiteral("App B"));
    EXPECT_EQ(parsed[1].Folders, QStringList{QStringLiteral("C:\\B\\*.sav")});
    // A second empty line in a row names a block of its own: an entry with an empty name.
    const TAppCatalogue twoBlanks =
        ParseAppCatalogueText(QStringLiteral("A\nx\n\n\nB\n"), QStringLiteral("c"));
    ASSERT_EQ(twoBlanks.size(), 2);
    EXPECT_EQ(twoBlanks[1].AppName, QString());
    // "hkey_" in lower case is a folder line: the root names are case-sensitive.
    EXPECT_EQ(ParseAppCatalogueText(QStringLiteral("A\nhkey_x\n"), QStringLiteral("c"))[0].Folders.size(), 1);

    QTemporaryDir dir;
    TAppCatalogue loaded;
    // Without any catalogue file the load reports failure.
    EXPECT_FALSE(LoadAppCatalogueFrom(dir.path(), loaded)); // no file: not loaded
    QFile empty(dir.filePath(QStringLiteral("Empty.adp")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // A file with nothing in it does not count as a catalogue.
    EXPECT_FALSE(LoadAppCatalogueFrom(dir.path(), loaded)); // only empty files: not loaded either
    QFile tools(dir.filePath(QStringLiteral("Tools.adp")));
    ASSERT_TRUE(tools.open(QIODevice::WriteOnly));
    tools.write("\xEF\xBB\xBF" "Editor\n%HOME%/.editor\n");
    tools.close();
    ASSERT_TRUE(LoadAppCatalogueFrom(dir.path(), loaded));
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].Category, QStringLiteral("Tools"));
    EXPECT_EQ(loaded[0].AppName, QStringLiteral("Editor"));
}

} // namespace
} // namespace corvane::testing
