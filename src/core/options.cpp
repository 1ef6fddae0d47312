/*
 * Converts the global options to and from a versioned record, moves that record through the sealed
 * options file, fills defaults from sources a caller can override, and hands language ids,
 * autostart, priority and FTP account lookup to the platform layer. OptionsToRecord always writes
 * the current version with every field, and ReadOptionsRecord must consume the same fields in the
 * same order, branching on the stored version for fields that older files lack. LoadOptions reads
 * and deciphers the file and then parses it; SaveOptions serializes the options and writes them
 * atomically. SetOptionsDefaults reads the excluded-directories seed file and expands environment
 * variables in it.
 */
#include "core/options.h"

#include "core/context.h"
#include "core/envelope.h"
#include "core/record.h"
#include "core/translation.h"
#include "platform/folders.h"
#include "platform/system.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace corvane {

QByteArray OptionsToRecord(const TOptions& o)
{
    RecordWriter w;
    // The version comes first so the reader can pick a layout before any field; a new field needs
    // a matching read in ReadOptionsRecord, a higher kOptionsFileVersion and a version branch
    // there.
    w.writeInt32(kOptionsFileVersion);
    w.writeString(o.Language.LanguageOfInterface);
    w.writeBoolean(o.General.RunProgramAtLogon);
    w.writeBoolean(o.General.ProtectConfigurationbyPassword);
    w.writeBoolean(o.General.BlockSleepModeifJobIsScheduled);
    w.writeString(o.General.strProtectConfiguration_Password);
    w.writeInt32(o.General.ProcessPriority);
    w.writeString(o.General.PathForTempFiles);
    w.writeInt32(o.Logging.MaxNumberOfLogsForEachJob);
    w.writeInt32(o.Logging.MaxNumberOfLinesInHistory);
    w.writeInt32(o.Logging.MaxNumberOfLinesInEventsLog);
    w.writeBoolean(o.Logging.DontLogCopyingInternalFiles);
    w.writeString(o.Logging.PathForLogFiles);
    w.writeBoolean(o.Processing.RunOnlyOneJobAtATime);
    w.writeInt32(o.Processing.IfDestinationNotAvailable_Retry_Times);
    w.writeInt32(o.Processing.IfDestinationNotAvailable_Wait_Sec);
    w.writeInt32(o.Processing.IfDestinationNotAvailable_Then);
    w.writeBoolean(o.Processing.RemovePreviousBackupIfCancelled);
    w.writeBoolean(o.Processing.PreventOtherAppsFromWritingDuringZipping);
    w.writeBoolean(o.Processing.DontUseBufferingForCopyOperations);
    w.writeBoolean(o.Processing.SkipHiddenSystemFiles);
    w.writeBoolean(o.Processing.SkipLockedFiles);
    w.writeStringList(o.ExcludedDirs);
    w.writeBoolean(o.Email.SendEmailNotificationWhenFinishedBackup);
    w.writeBoolean(o.Email.SendOnlyIfJobIscancelledDueToErrors);
    w.writeString(o.Email.RecipientEmail);
    w.writeString(o.Email.SMTPHost);
    w.writeString(o.Email.SMTPPort);
    w.writeString(o.Email.Username);
    w.writeString(o.Email.Password);
    w.writeInt32(o.Email.Security);
    w.writeInt32(o.Proxy.PrType);
    w.writeBoolean(o.Proxy.Enabled);
    w.writeString(o.Proxy.Host);
    w.writeString(o.Proxy.Port);
    w.writeString(o.Proxy.Username);
    w.writeString(o.Proxy.Password);
    w.writeInt32(o.LastFTPAccountID);
    // The count goes before the accounts so the reader can bound it against the bytes left; each
    // account's fields follow in exactly the order the reader takes them.
    w.writeInt32(std::int32_t(o.FTPAccounts.size()));
    for (const TFTPAccount& a : o.FTPAccounts) {
        w.writeString(a.AccName);
        w.writeInt32(a.ID);
        w.writeString(a.Host);
        w.writeString(a.Username);
        w.writeString(a.Password);
        w.writeInt32(a.Port);
        w.writeBoolean(a.PassiveMode);
        w.writeBoolean(a.FTPS);
    }
    return w.take();
}

bool ReadOptionsRecord(RecordReader& r, TOptions& o)
{
    const std::int32_t version = r.readInt32();
    // A number above ours is a file from a newer program whose layout we cannot know.
    if (!r.ok() || version < 1 || version > kOptionsFileVersion)
        return false;
    // Each field is assigned only after a successful read, so a failure leaves it as it was.
    auto str = [&](QString& field) { QString v = r.readString(); if (r.ok()) field = std::move(v); };
    auto i32 = [&](std::int32_t& field) { std::int32_t v = r.readInt32(); if (r.ok()) field = v; };
    auto bln = [&](bool& field) { bool v = r.readBoolean(); if (r.ok()) field = v; };

    str(o.Language.LanguageOfInterface);
    bln(o.General.RunProgramAtLogon);
    bln(o.General.ProtectConfigurationbyPassword);
    // Files of version 7 and older hold no sleep-blocking flag, so the next field in them is the
    // password; the flag gets its default of true instead.
    if (version >= 8)
        bln(o.General.BlockSleepModeifJobIsScheduled);
    else
        o.General.BlockSleepModeifJobIsScheduled = true;
    str(o.General.strProtectConfiguration_Password);
    i32(o.General.ProcessPriority);
    str(o.General.PathForTempFiles);
    i32(o.Logging.MaxNumberOfLogsForEachJob);
    i32(o.Logging.MaxNumberOfLinesInHistory);
    i32(o.Logging.MaxNumberOfLinesInEventsLog);
    bln(o.Logging.DontLogCopyingInternalFiles);
    str(o.Logging.PathForLogFiles);
    bln(o.Processing.RunOnlyOneJobAtATime);
    i32(o.Processing.IfDestinationNotAvailable_Retry_Times);
    i32(o.Processing.IfDestinationNotAvailable_Wait_Sec);
    if (version >= 6)
        i32(o.Processing.IfDestinationNotAvailable_Then);
    else
        o.Processing.IfDestinationNotAvailable_Then = 0;
    if (version >= 7)
        bln(o.Processing.RemovePreviousBackupIfCancelled);
    else
        o.Processing.RemovePreviousBackupIfCancelled = true;
    bln(o.Processing.PreventOtherAppsFromWritingDuringZipping);
    bln(o.Processing.DontUseBufferingForCopyOperations);
    bln(o.Processing.SkipHiddenSystemFiles);
    if (version >= 3)
        bln(o.Processing.SkipLockedFiles);
    else
        o.Processing.SkipLockedFiles = false;
    // The excluded folders exist from version 5 on; older files clear the list rather than keep
    // whatever the options held before.
    if (version >= 5) {
        QStringList dirs = r.readStringList();
        if (r.ok())
            o.ExcludedDirs = std::move(dirs);
    } else {
        o.ExcludedDirs.clear();
    }
    bln(o.Email.SendEmailNotificationWhenFinishedBackup);
    bln(o.Email.SendOnlyIfJobIscancelledDueToErrors);
    str(o.Email.RecipientEmail);
    str(o.Email.SMTPHost);
    str(o.Email.SMTPPort);
    str(o.Email.Username);
    str(o.Email.Password);
    i32(o.Email.Security);
    // Both layouts hold an integer at this point, so it is read before the version decides what it
    // means.
    std::int32_t prType = r.readInt32();
    if (version >= 4) {
        if (r.ok())
            o.Proxy.PrType = prType;
        bln(o.Proxy.Enabled);
    } else if (r.ok()) {
        // Older files had no switch: type 0 meant "no proxy" and the real types came after it.
        o.Proxy.Enabled = prType > 0;
        o.Proxy.PrType = prType > 0 ? prType - 1 : prType;
    }
    str(o.Proxy.Host);
    str(o.Proxy.Port);
    str(o.Proxy.Username);
    str(o.Proxy.Password);
    i32(o.LastFTPAccountID);
    // Unlike the fields above, a failed or negative count ends the read with false, because no
    // account list can be built from it.
    const std::int32_t count = r.readInt32();
    if (!r.ok() || count < 0)
        return false;
    // Every account takes at least 26 bytes; a count that cannot fit is damage, and is refused
    // before anything is reserved for it.
    constexpr qsizetype kSmallestAccount = 4 + 4 + 4 + 4 + 4 + 4 + 1 + 1;
    // Dividing the bytes left, rather than multiplying the count, cannot overflow: with 52 bytes
    // left up to 2 accounts pass and a count of 3 is refused.
    if (qsizetype(count) > r.remaining() / kSmallestAccount)
        return false;
    // The accounts are gathered apart and assigned only after the whole list has been read, so a
    // damaged list leaves the earlier FTPAccounts in place.
    QList<TFTPAccount> accounts;
    // The loop stops at the first failed read, and an account is appended only when the reader
    // still reports success after its last field.
    for (std::int32_t i = 0; i < count && r.ok(); ++i) {
        TFTPAccount a;
        a.AccName = r.readString();
        a.ID = r.readInt32();
        a.Host = r.readString();
        a.Username = r.readString();
        a.Password = r.readString();
        a.Port = r.readInt32();
        a.PassiveMode = r.readBoolean();
        a.FTPS = r.readBoolean();
        if (r.ok())
            accounts.append(std::move(a));
    }
    if (!r.ok())
        return false;
    o.FTPAccounts = std::move(accounts);
    return true;
}

bool LoadOptions(TOptions& options, const QString& dataFolder, EngineContext* context)
{
    const QString path = dataFolder + QLatin1Char('/') + kOptionsFileName;
    // A missing file returns false before anything is logged; only a file that exists and then
    // fails to load or to parse writes an events-log line.
    if (!QFileInfo::exists(path))
        return false;
    const RecordFileContents file = ReadRecordFile(path);
    if (file.status != RecordFileStatus::Loaded) {
        if (context)
            context->AddToEventsLog(context->Translate(QStringLiteral("Error loading options. Code: 2")));
        return false;
    }
    RecordReader reader(file.plain);
    // A parse failure may already have overwritten the fields read before it, so `options` is not
    // left as it was.
    if (!ReadOptionsRecord(reader, options)) {
        if (context)
            context->AddToEventsLog(context->Translate(QStringLiteral("Error loading options. Code: 1")));
        return false;
    }
    return true;
}

bool SaveOptions(const TOptions& options, const QString& dataFolder)
{
    // An empty folder would turn the path into "/options.qvo" at the file-system root, so it is
    // refused.
    if (dataFolder.isEmpty())
        return false;
    return WriteRecordFile(dataFolder + QLatin1Char('/') + kOptionsFileName, OptionsToRecord(options));
}

bool SaveOptions(const EngineContext& context)
{
    return SaveOptions(*context.options.Snapshot(), context.config.dataFolder);
}

QStringList ExpandExcludedDirs(const QStringList& lines,
                               const std::function<QString(const QString&)>& environment)
{
    QStringList out;
    out.reserve(lines.size());
    for (const QString& line : lines) {
        QString result = line;
        // Only a line starting with "%" is examined, and the closing "%" must follow a non-empty
        // name, so "%%x" and "%x" without a second "%" stay as read.
        if (line.startsWith(QLatin1Char('%'))) {
            const qsizetype end = line.indexOf(QLatin1Char('%'), 1);
            if (end > 1) {
                const QString name = line.mid(1, end - 1);
                const QString value = environment ? environment(name) : QString();
                // An unset or empty variable leaves the line as read and not lower-cased;
                // "%WINDIR%\Temp" with WINDIR set to "C:\Windows" gives "c:\windows\temp".
                if (!value.isEmpty()) {
                    const QString token = QLatin1Char('%') + name + QLatin1Char('%');
                    // The name was taken from the start of the line, so the case-insensitive
                    // search finds the token at 0 and the value replaces exactly the leading
                    // "%NAME%".
                    const qsizetype at = line.indexOf(token, 0, Qt::CaseInsensitive);
                    result = (line.left(at) + value + line.mid(at + token.size())).toLower();
                }
            }
        }
        out.append(result);
    }
    return out;
}

namespace {

// A missing or unreadable seed file yields an empty list, so no folders are excluded by default.
QStringList readSeedFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    // The UTF-8 byte-order mark and the CR of CR LF endings are removed; the empty piece after a
    // final line break is dropped, while empty lines inside the file are kept.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& l : lines) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    }
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

void SetOptionsDefaults(TOptions& o, const TOptionsDefaultsSources& sources)
{
    // Only the language code is set here; iLanguage and Translations keep whatever they held.
    o.Language.LanguageOfInterface = sources.languageCode.isEmpty() ? DefaultLanguageCode() : sources.languageCode;

    o.General.RunProgramAtLogon = true;

    o.General.ProtectConfigurationbyPassword = false;
    o.General.strProtectConfiguration_Password.clear();
    o.General.BlockSleepModeifJobIsScheduled = true;
    o.General.ProcessPriority = 1;

    QString title = kApplicationTitle;
    // Spaces are removed from the title for the temp folder name only; the log folder below keeps
    // the title as it is.
    title.remove(QLatin1Char(' '));
    const QString temp = sources.tempFolder.isEmpty() ? platform::TemporaryFolder() : sources.tempFolder;
    o.General.PathForTempFiles = temp + QLatin1Char('/') + title + QStringLiteral("Tmp");

    // The whole section is first reset to its struct defaults, so the log path has to be set after
    // this line or the reset would clear it; Processing, Email and Proxy are reset the same way.
    o.Logging = TLoggingOptions{};
    const QString docs = sources.documentsFolder.isEmpty() ? platform::DocumentsFolder() : sources.documentsFolder;
    o.Logging.PathForLogFiles = docs + QLatin1Char('/') + kApplicationTitle;

    o.Processing = TProcessingOptions{};

    const QString seed = sources.seedFilePath.isEmpty()
                             ? platform::ExecutableFolder() + QStringLiteral("/excluded-directories.txt")
                             : sources.seedFilePath;
    std::function<QString(const QString&)> env = sources.environment;
    // Without an injected lookup, the process environment is captured once into the lambda, and
    // every seed line is expanded from that copy.
    if (!env) {
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        env = [system](const QString& name) { return system.value(name); };
    }
    // FTPAccounts and LastFTPAccountID are not touched, so the existing accounts and the ID
    // counter survive a reset to defaults.
    o.ExcludedDirs = ExpandExcludedDirs(readSeedFile(seed), env);

    o.Email = TEmailOptions{};
    o.Proxy = TProxyOptions{};
}

QString LanguageCodeForPrimaryLanguageId(int id)
{
    // Any identifier not listed here, including 0, gives "en".
    switch (id) {
    case 1: return QStringLiteral("ar");
    case 4: return QStringLiteral("cn");
    case 7: return QStringLiteral("de");
    case 8: return QStringLiteral("el");
    case 10: return QStringLiteral("es");
    case 12: return QStringLiteral("fr");
    case 14: return QStringLiteral("hu");
    case 16: return QStringLiteral("it");
    case 17: return QStringLiteral("jp");
    case 18: return QStringLiteral("kr");
    case 19: return QStringLiteral("nl");
    case 21: return QStringLiteral("pl");
    case 22: return QStringLiteral("pt");
    case 24: return QStringLiteral("ro");
    case 25: return QStringLiteral("ru");
    case 31: return QStringLiteral("tr");
    default: return QStringLiteral("en");
    }
}

// Only the low byte of the system identifier is looked up.
QString DefaultLanguageCode() { return LanguageCodeForPrimaryLanguageId(platform::SystemPrimaryLanguageId() & 0xFF); }

bool SetRunAtLogon(EngineContext& context, bool enable)
{
    // The entry starts the desktop program, which lives beside the headless one.
    const QString executable = context.config.executableFolder + QStringLiteral("/corvane");
    // When the platform call fails, the translated message goes to the events log and false is
    // returned.
    if (platform::SetAutostartEntry(enable, kApplicationTitle, executable, QStringLiteral("/hide")))
        return true;
    context.AddToEventsLog(context.Translate(QStringLiteral("Error writing to Registry. Make sure you have the rights.")));
    return false;
}

void SetProcessPriority(const EngineContext& context)
{
    // The priority is read from the snapshot on each call, so the value present at that moment is
    // the one applied.
    platform::SetProcessPriorityClass(context.options.Snapshot()->General.ProcessPriority);
}

int FindFTPAccountIndex(const QList<TFTPAccount>& accounts, std::int32_t id)
{
    // The signed qsizetype index lets the loop end below zero when the list is empty or nothing
    // matches.
    for (qsizetype i = accounts.size() - 1; i >= 0; --i) {
        if (accounts.at(i).ID == id)
            return int(i);
    }
    return -1;
}

} // namespace corvane
