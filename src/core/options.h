#pragma once
// The global options: one process-wide record loaded from "options.qvo" at start, filled with
// defaults when that fails, and saved after each change. Jobs take private copies when an
// operation starts (OptionsToJobOptions), so a change affects the next operation only.

#include "core/translation.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace corvane {

class RecordReader;
class EngineContext;

struct TLanguageOptions {
    QString LanguageOfInterface; // two-letter code of the chosen language; the only stored field
    std::int32_t iLanguage = 0;  // index of that language in Translations; 0 = English
    TTranslationTable Translations;

    friend bool operator==(const TLanguageOptions&, const TLanguageOptions&) = default;
};

struct TGeneralOptions {
    bool RunProgramAtLogon = true;
    bool BlockSleepModeifJobIsScheduled = true;
    bool ProtectConfigurationbyPassword = false;
    QString strProtectConfiguration_Password;
    std::int32_t ProcessPriority = 1; // 0 idle, 1 normal, 2 high, 3 real-time
    QString PathForTempFiles;

    friend bool operator==(const TGeneralOptions&, const TGeneralOptions&) = default;
};

struct TLoggingOptions {
    std::int32_t MaxNumberOfLogsForEachJob = 20;
    std::int32_t MaxNumberOfLinesInHistory = 500;
    std::int32_t MaxNumberOfLinesInEventsLog = 50;
    bool DontLogCopyingInternalFiles = false;
    QString PathForLogFiles;

    friend bool operator==(const TLoggingOptions&, const TLoggingOptions&) = default;
};

struct TProcessingOptions {
    bool RunOnlyOneJobAtATime = false;
    std::int32_t IfDestinationNotAvailable_Retry_Times = 5;
    std::int32_t IfDestinationNotAvailable_Wait_Sec = 60;
    std::int32_t IfDestinationNotAvailable_Then = 0; // 0 cancel the job, 1 pause and wait
    bool PreventOtherAppsFromWritingDuringZipping = false;
    bool RemovePreviousBackupIfCancelled = true;
    bool DontUseBufferingForCopyOperations = false;
    bool SkipHiddenSystemFiles = false;
    bool SkipLockedFiles = false;

    friend bool operator==(const TProcessingOptions&, const TProcessingOptions&) = default;
};

struct TEmailOptions {
    bool SendEmailNotificationWhenFinishedBackup = false;
    bool SendOnlyIfJobIscancelledDueToErrors = false;
    QString RecipientEmail;
    QString SMTPHost;
    QString SMTPPort;
    QString Username;
    QString Password;
    std::int32_t Security = 0; // 0 none, 1 SSL, 2 TLS

    friend bool operator==(const TEmailOptions&, const TEmailOptions&) = default;
};

struct TFTPAccount {
    std::int32_t ID = 0; // unique, never reused
    QString AccName;
    QString Host;
    std::int32_t Port = 21;
    QString Username;
    QString Password;
    bool PassiveMode = true;
    bool FTPS = false;

    friend bool operator==(const TFTPAccount&, const TFTPAccount&) = default;
};

struct TProxyOptions {
    bool Enabled = false;
    std::int32_t PrType = 0; // 0 HTTP, 1 SOCKS 4, 2 SOCKS 5
    QString Host;
    QString Port; // decimal text
    QString Username;
    QString Password;

    friend bool operator==(const TProxyOptions&, const TProxyOptions&) = default;
};

struct TOptions {
    TLanguageOptions Language;
    TGeneralOptions General;
    TLoggingOptions Logging;
    TProcessingOptions Processing;
    QStringList ExcludedDirs;
    TEmailOptions Email;
    QList<TFTPAccount> FTPAccounts;
    TProxyOptions Proxy;
    std::int32_t LastFTPAccountID = 0; // a new account gets this + 1

    friend bool operator==(const TOptions&, const TOptions&) = default;
};

inline constexpr std::int32_t kOptionsFileVersion = 8;
inline const QString kOptionsFileName = QStringLiteral("options.qvo");

// The record of the options file (always the current version, every field).
QByteArray OptionsToRecord(const TOptions& options);
// Reads the fields of a record in file order with the rules of every older version. Fields
// read before a failure keep their values. False on any read error or an unknown version.
bool ReadOptionsRecord(RecordReader& reader, TOptions& options);

// "options.qvo" in `dataFolder`. False when missing (silently) or damaged (events-log line
// "Error loading options. Code: 1", or "Code: 2" when the file cannot be opened).
// The events-log line goes to `context` when one is given.
bool LoadOptions(TOptions& options, const QString& dataFolder, EngineContext* context = nullptr);
bool SaveOptions(const TOptions& options, const QString& dataFolder);
// The context's current options into its data folder.
bool SaveOptions(const EngineContext& context);

// Where the defaults come from; the process's own values unless a caller (a test) sets others.
struct TOptionsDefaultsSources {
    QString languageCode;         // empty: DefaultLanguageCode()
    QString tempFolder;           // empty: the system temporary folder
    QString documentsFolder;      // empty: the user's documents folder
    QString seedFilePath;         // empty: "excluded-directories.txt" beside the executable
    std::function<QString(const QString&)> environment; // empty: the process environment
};

// Every field but the FTP accounts and LastFTPAccountID gets its default. Only memory changes:
// registering the program at logon is the explicit step SetRunAtLogon.
void SetOptionsDefaults(TOptions& options, const TOptionsDefaultsSources& sources = {});

// The lines of the seed file after the %VAR% rule: a line beginning with "%NAME%" whose
// variable has a non-empty value gets the first occurrence (any case) replaced by the value
// and the whole line lower-cased; other lines stay as read.
QStringList ExpandExcludedDirs(const QStringList& lines,
                               const std::function<QString(const QString&)>& environment);

// The code of the system's interface language among those the program knows ("en" otherwise),
// from the primary language identifier (the numbering the table files were made with).
QString LanguageCodeForPrimaryLanguageId(int primaryLanguageId);
QString DefaultLanguageCode();

// Writes or removes the autostart entry that starts the desktop program (beside the executables
// of `context`) hidden at logon. A failure is logged in the events log.
bool SetRunAtLogon(EngineContext& context, bool enable);

// Applies General.ProcessPriority of the context's options (0..3; other values change nothing).
void SetProcessPriority(const EngineContext& context);

// Index of the account with `id` (the last one when several match), or -1.
int FindFTPAccountIndex(const QList<TFTPAccount>& accounts, std::int32_t id);

} // namespace corvane
