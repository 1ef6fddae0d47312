// "options show | set KEY VALUE | set-password KEY | exclude-add DIR | exclude-remove DIR"
#include "app/cli/cli.h"

#include "core/context.h"
#include "core/options.h"
#include "core/text.h"
#include "core/translation.h"

#include <QDir>
#include <functional>
#include <limits>

namespace corvane::cli {

namespace {

// The kind decides how the void pointer from a field's accessor is cast. Boolean reads a bool,
// Integer an int32, and Text, Path and Secret a QString. Secret values are never printed and are
// never accepted by "options set".
enum class Kind { Boolean, Integer, Text, Path, Secret };

// Keys are stable and documented (README); the record's field names, bare and qualified by
// their record, stay accepted so scripts written against them keep working.
struct OptionField {
    const char* key;       // the name `options set` takes and `options show` prints
    const char* fieldName; // the record's field name (accepted too)
    const char* qualified; // the same field qualified by its record (accepted too)
    // The kind must match the real type of the member that field points to, because every read and
    // write casts blindly on it.
    Kind kind;
    // Returns the address of the member inside the TOptions it is given. The pointer is valid only
    // while that TOptions object lives.
    std::function<void*(TOptions&)> field;
    // The bounds are checked only for Integer fields. The defaults span the full int32 range, so
    // an entry that gives only 0 accepts any non-negative int32.
    std::int32_t min = std::numeric_limits<std::int32_t>::min();
    std::int32_t max = std::numeric_limits<std::int32_t>::max();
};

// Composes two member pointers: first the record inside TOptions, then the member inside that
// record. The member type is erased to void*, which is why each table entry's kind must match it.
template <typename T>
std::function<void*(TOptions&)> at(T TOptions::*record, auto member)
{
    return [record, member](TOptions& o) -> void* { return &((o.*record).*member); };
}

// The table is built once, on first use, and its order is the order "options show" prints.
// findField returns pointers into this static list, so they remain valid for the rest of the
// program.
const QList<OptionField>& fields()
{
    using O = TOptions;
    // Where a bare field name would clash between records (Username, Password, Host, Port,
    // Enabled), the fieldName column holds the qualified form instead. Both ports are Text fields,
    // so they get no numeric range check.
    static const QList<OptionField> table{
        {"language", "LanguageOfInterface", "Language.LanguageOfInterface", Kind::Text, at(&O::Language, &TLanguageOptions::LanguageOfInterface)},
        {"general.run-at-logon", "RunProgramAtLogon", "General.RunProgramAtLogon", Kind::Boolean, at(&O::General, &TGeneralOptions::RunProgramAtLogon)},
        {"general.block-sleep", "BlockSleepModeifJobIsScheduled", "General.BlockSleepModeifJobIsScheduled", Kind::Boolean, at(&O::General, &TGeneralOptions::BlockSleepModeifJobIsScheduled)},
        {"general.protect-settings", "ProtectConfigurationbyPassword", "General.ProtectConfigurationbyPassword", Kind::Boolean, at(&O::General, &TGeneralOptions::ProtectConfigurationbyPassword)},
        {"general.settings-password", "strProtectConfiguration_Password", "General.strProtectConfiguration_Password", Kind::Secret, at(&O::General, &TGeneralOptions::strProtectConfiguration_Password)},
        {"general.priority", "ProcessPriority", "General.ProcessPriority", Kind::Integer, at(&O::General, &TGeneralOptions::ProcessPriority), 0, 3},
        {"general.temp-folder", "PathForTempFiles", "General.PathForTempFiles", Kind::Path, at(&O::General, &TGeneralOptions::PathForTempFiles)},
        {"logs.max-per-job", "MaxNumberOfLogsForEachJob", "Logging.MaxNumberOfLogsForEachJob", Kind::Integer, at(&O::Logging, &TLoggingOptions::MaxNumberOfLogsForEachJob), 0},
        {"logs.max-history-lines", "MaxNumberOfLinesInHistory", "Logging.MaxNumberOfLinesInHistory", Kind::Integer, at(&O::Logging, &TLoggingOptions::MaxNumberOfLinesInHistory), 0},
        {"logs.max-events-lines", "MaxNumberOfLinesInEventsLog", "Logging.MaxNumberOfLinesInEventsLog", Kind::Integer, at(&O::Logging, &TLoggingOptions::MaxNumberOfLinesInEventsLog), 0},
        {"logs.quiet-internal-files", "DontLogCopyingInternalFiles", "Logging.DontLogCopyingInternalFiles", Kind::Boolean, at(&O::Logging, &TLoggingOptions::DontLogCopyingInternalFiles)},
        {"logs.folder", "PathForLogFiles", "Logging.PathForLogFiles", Kind::Path, at(&O::Logging, &TLoggingOptions::PathForLogFiles)},
        {"processing.one-job-at-a-time", "RunOnlyOneJobAtATime", "Processing.RunOnlyOneJobAtATime", Kind::Boolean, at(&O::Processing, &TProcessingOptions::RunOnlyOneJobAtATime)},
        {"processing.retry-times", "IfDestinationNotAvailable_Retry_Times", "Processing.IfDestinationNotAvailable_Retry_Times", Kind::Integer, at(&O::Processing, &TProcessingOptions::IfDestinationNotAvailable_Retry_Times), 0},
        {"processing.retry-wait-seconds", "IfDestinationNotAvailable_Wait_Sec", "Processing.IfDestinationNotAvailable_Wait_Sec", Kind::Integer, at(&O::Processing, &TProcessingOptions::IfDestinationNotAvailable_Wait_Sec), 0},
        {"processing.when-unavailable", "IfDestinationNotAvailable_Then", "Processing.IfDestinationNotAvailable_Then", Kind::Integer, at(&O::Processing, &TProcessingOptions::IfDestinationNotAvailable_Then), 0, 1},
        {"processing.lock-sources-while-zipping", "PreventOtherAppsFromWritingDuringZipping", "Processing.PreventOtherAppsFromWritingDuringZipping", Kind::Boolean, at(&O::Processing, &TProcessingOptions::PreventOtherAppsFromWritingDuringZipping)},
        {"processing.remove-cancelled-backup", "RemovePreviousBackupIfCancelled", "Processing.RemovePreviousBackupIfCancelled", Kind::Boolean, at(&O::Processing, &TProcessingOptions::RemovePreviousBackupIfCancelled)},
        {"processing.unbuffered-copy", "DontUseBufferingForCopyOperations", "Processing.DontUseBufferingForCopyOperations", Kind::Boolean, at(&O::Processing, &TProcessingOptions::DontUseBufferingForCopyOperations)},
        {"processing.skip-hidden", "SkipHiddenSystemFiles", "Processing.SkipHiddenSystemFiles", Kind::Boolean, at(&O::Processing, &TProcessingOptions::SkipHiddenSystemFiles)},
        {"processing.skip-locked", "SkipLockedFiles", "Processing.SkipLockedFiles", Kind::Boolean, at(&O::Processing, &TProcessingOptions::SkipLockedFiles)},
        {"email.enabled", "SendEmailNotificationWhenFinishedBackup", "Email.SendEmailNotificationWhenFinishedBackup", Kind::Boolean, at(&O::Email, &TEmailOptions::SendEmailNotificationWhenFinishedBackup)},
        {"email.only-if-cancelled", "SendOnlyIfJobIscancelledDueToErrors", "Email.SendOnlyIfJobIscancelledDueToErrors", Kind::Boolean, at(&O::Email, &TEmailOptions::SendOnlyIfJobIscancelledDueToErrors)},
        {"email.recipients", "RecipientEmail", "Email.RecipientEmail", Kind::Text, at(&O::Email, &TEmailOptions::RecipientEmail)},
        {"email.host", "SMTPHost", "Email.SMTPHost", Kind::Text, at(&O::Email, &TEmailOptions::SMTPHost)},
        {"email.port", "SMTPPort", "Email.SMTPPort", Kind::Text, at(&O::Email, &TEmailOptions::SMTPPort)},
        {"email.user", "Email.Username", "Email.Username", Kind::Text, at(&O::Email, &TEmailOptions::Username)},
        {"email.password", "Email.Password", "Email.Password", Kind::Secret, at(&O::Email, &TEmailOptions::Password)},
        {"email.security", "Security", "Email.Security", Kind::Integer, at(&O::Email, &TEmailOptions::Security), 0, 2},
        {"proxy.enabled", "Proxy.Enabled", "Proxy.Enabled", Kind::Boolean, at(&O::Proxy, &TProxyOptions::Enabled)},
        {"proxy.type", "PrType", "Proxy.PrType", Kind::Integer, at(&O::Proxy, &TProxyOptions::PrType), 0, 2},
        {"proxy.host", "Proxy.Host", "Proxy.Host", Kind::Text, at(&O::Proxy, &TProxyOptions::Host)},
        {"proxy.port", "Proxy.Port", "Proxy.Port", Kind::Text, at(&O::Proxy, &TProxyOptions::Port)},
        {"proxy.user", "Proxy.Username", "Proxy.Username", Kind::Text, at(&O::Proxy, &TProxyOptions::Username)},
        {"proxy.password", "Proxy.Password", "Proxy.Password", Kind::Secret, at(&O::Proxy, &TProxyOptions::Password)},
    };
    return table;
}

// A linear, case-sensitive search that returns the first entry whose key, field name or qualified
// name equals the argument exactly. An unknown key gives nullptr.
const OptionField* findField(const QString& key)
{
    for (const OptionField& f : fields()) {
        if (key == QLatin1String(f.key) || key == QLatin1String(f.fieldName) || key == QLatin1String(f.qualified))
            return &f;
    }
    return nullptr;
}

// These are the same two spellings that set accepts for booleans, so output from show can be fed
// back to set.
QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// Reveals only whether a secret has any value, never the value itself.
QString secretText(const QString& s)
{
    return s.isEmpty() ? QStringLiteral("not set") : QStringLiteral("set");
}

QString fieldText(const OptionField& f, TOptions& o)
{
    void* p = f.field(o);
    switch (f.kind) {
    case Kind::Boolean: return boolText(*static_cast<bool*>(p));
    case Kind::Integer: return QString::number(*static_cast<std::int32_t*>(p));
    case Kind::Text:
    case Kind::Path: return *static_cast<QString*>(p);
    case Kind::Secret: return secretText(*static_cast<QString*>(p));
    }
    // Reached only by a kind value outside the enum; it returns an empty string.
    return {};
}

// Prints every table field, then values the table does not cover. These are the excluded
// directories (count, then one per line), the last FTP account ID, and each FTP account with its
// password masked.
int show(CliContext& ctx)
{
    // A non-const copy is needed because the accessors take a non-const TOptions.
    TOptions o = CurrentOptions(ctx);
    for (const OptionField& f : fields())
        ctx.out << f.key << " = " << fieldText(f, o) << '\n';
    ctx.out << "ExcludedDirs = " << o.ExcludedDirs.size() << '\n';
    for (const QString& dir : o.ExcludedDirs)
        ctx.out << "  " << dir << '\n';
    ctx.out << "LastFTPAccountID = " << o.LastFTPAccountID << '\n';
    ctx.out << "FTPAccounts = " << o.FTPAccounts.size() << '\n';
    for (const TFTPAccount& a : o.FTPAccounts) {
        ctx.out << "  ID=" << a.ID << " AccName=" << a.AccName << " Host=" << a.Host << " Port=" << a.Port
                << " Username=" << a.Username << " Password=" << secretText(a.Password)
                << " PassiveMode=" << boolText(a.PassiveMode) << " FTPS=" << boolText(a.FTPS) << '\n';
    }
    ctx.out.flush();
    return kExitSuccess;
}

// Finds the field, refuses secrets, edits a copy of the current options and saves that copy. A
// rejected value returns before anything is saved.
int set(CliContext& ctx, const QString& key, const QString& value)
{
    const OptionField* f = findField(key);
    if (!f)
        return Refuse(ctx, Format(ctx.Translate(QStringLiteral("Unknown option: %s")), key));
    // Passwords can only be changed through set-password, which reads them with ReadSecret rather
    // than taking them as an argument.
    if (f->kind == Kind::Secret)
        return Refuse(ctx, Format(ctx.Translate(QStringLiteral("%s is a password. Use: options set-password %s")), key, key));
    TOptions o = CurrentOptions(ctx);
    void* p = f->field(o);
    switch (f->kind) {
    case Kind::Boolean: {
        // The comparison ignores case, so "TRUE" and "False" are both accepted.
        const QString v = value.toLower();
        if (v != QLatin1String("true") && v != QLatin1String("false"))
            return Refuse(ctx, Format(ctx.Translate(QStringLiteral("Invalid value for %s: expected true or false.")), key));
        const bool b = v == QLatin1String("true");
        bool& field = *static_cast<bool*>(p);
        // Autorun is changed on the system first, and only when the value actually differs. If
        // that fails, the command returns before the options are saved.
        if (&field == &o.General.RunProgramAtLogon && b != field && !SetRunAtLogon(ctx.engine, b))
            return Refuse(ctx, ctx.Translate(QStringLiteral("Unable to change the autorun option.")));
        field = b;
        break;
    }
    case Kind::Integer: {
        bool ok = false;
        // The value is parsed as 64-bit so out-of-range numbers are rejected before the narrowing
        // cast. For general.priority, "5" fails the 0..3 check, while "2" is stored as 2.
        const qlonglong n = value.toLongLong(&ok, 10);
        if (!ok || n < f->min || n > f->max)
            return Refuse(ctx, Format(ctx.Translate(QStringLiteral("Invalid value for %s: expected a whole number from %d to %d.")),
                                      key, qlonglong(f->min), qlonglong(f->max)));
        *static_cast<std::int32_t*>(p) = std::int32_t(n);
        break;
    }
    case Kind::Path:
        if (value.isEmpty())
            return Refuse(ctx, Format(ctx.Translate(QStringLiteral("Invalid value for %s: expected a folder.")), key));
        *static_cast<QString*>(p) = QDir::cleanPath(QDir(value).absolutePath());
        break;
    case Kind::Text:
        *static_cast<QString*>(p) = value;
        // Setting the language through options also updates the stored index and the live
        // translator, so later translated messages use the new language.
        if (p == &o.Language.LanguageOfInterface) {
            o.Language.iLanguage = LanguageIndexOfCode(o.Language.Translations, value);
            ctx.engine.translator.SetLanguageIndex(o.Language.iLanguage);
        }
        break;
    case Kind::Secret:
        break;
    }
    // This test is done before the move below, because p points into o.
    const bool priorityChanged = p == &o.General.ProcessPriority;
    const int status = SaveOptionsOrRefuse(ctx, std::move(o));
    // The priority is applied after the save call, whatever status that call returns.
    if (priorityChanged)
        SetProcessPriority(ctx.engine);
    return status;
}

// Takes exactly one key plus an optional --password-env. The secret is obtained through ReadSecret
// and is never a positional argument.
int setPassword(CliContext& ctx, const QStringList& args)
{
    ArgParser parser(args, ctx.engine.translator);
    const QString env = parser.value(QStringLiteral("--password-env")).value_or(QString());
    const QStringList rest = parser.positional();
    if (!parser.error().isEmpty())
        return Refuse(ctx, parser.error());
    if (rest.size() != 1)
        return Refuse(ctx, QStringLiteral("Usage: corvane-cli options set-password KEY [--password-env VAR]"));
    const OptionField* f = findField(rest.first());
    // Unknown keys and keys that are not passwords get the same message.
    if (!f || f->kind != Kind::Secret)
        return Refuse(ctx, Format(ctx.Translate(QStringLiteral("%s is not a password option.")), rest.first()));
    const std::optional<QString> secret = ReadSecret(ctx, env);
    if (!secret)
        return kExitRefused;
    TOptions o = CurrentOptions(ctx);
    *static_cast<QString*>(f->field(o)) = *secret;
    return SaveOptionsOrRefuse(ctx, std::move(o));
}

// Adding an existing directory changes nothing but still saves. Removing deletes every exact match
// and is refused when there is none. Entries are compared as plain strings, so "/a" and "/a/"
// count as different directories.
int excluded(CliContext& ctx, bool add, const QStringList& args)
{
    if (args.size() != 1 || args.first().isEmpty())
        return Refuse(ctx, add ? QStringLiteral("Usage: corvane-cli options exclude-add DIR")
                               : QStringLiteral("Usage: corvane-cli options exclude-remove DIR"));
    TOptions o = CurrentOptions(ctx);
    QStringList& dirs = o.ExcludedDirs;
    if (add) {
        if (!dirs.contains(args.first()))
            dirs.append(args.first());
    } else if (dirs.removeAll(args.first()) == 0) {
        return Refuse(ctx, Format(ctx.Translate(QStringLiteral("Not in the excluded directories: %s")), args.first()));
    }
    return SaveOptionsOrRefuse(ctx, std::move(o));
}

} // namespace

// Dispatches on the first argument. "show" with extra arguments, or "set" without exactly two,
// falls through to the usage line. set-password and the exclude commands check their own argument
// counts.
int CmdOptions(CliContext& ctx, const QStringList& args)
{
    const QString sub = args.value(0);
    const QStringList rest = args.mid(1);
    if (sub == QLatin1String("show") && rest.isEmpty())
        return show(ctx);
    if (sub == QLatin1String("set") && rest.size() == 2)
        return set(ctx, rest.at(0), rest.at(1));
    if (sub == QLatin1String("set-password"))
        return setPassword(ctx, rest);
    if (sub == QLatin1String("exclude-add") || sub == QLatin1String("exclude-remove"))
        return excluded(ctx, sub == QLatin1String("exclude-add"), rest);
    return Refuse(ctx, QStringLiteral("Usage: corvane-cli options show | set KEY VALUE | set-password KEY [--password-env VAR]"
                                      " | exclude-add DIR | exclude-remove DIR"));
}

} // namespace corvane::cli
