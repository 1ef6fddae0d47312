/*
 * Implements the session services for POSIX desktops: the interface language mapped to the
 * program's numeric language ids, the scheduling priority through the nice value, and the logon
 * autostart as an XDG desktop entry under the user's config folder. SetAutostartEntry builds its
 * path with AutostartEntryPath and quotes the executable with quotedExec before writing the entry
 * in one step.
 */
#include "platform/system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <sys/resource.h>

namespace corvane::platform {

int SystemPrimaryLanguageId()
{
    // The user's first interface language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
    const QStringList ui = QLocale::system().uiLanguages();
    // QLocale(ui.first()) parses a name such as "de-DE", whose language German yields 7. Any
    // language not listed below yields 9.
    const QLocale locale = ui.isEmpty() ? QLocale::system() : QLocale(ui.first());
    switch (locale.language()) {
    case QLocale::Arabic: return 1;
    case QLocale::Chinese: return 4;
    case QLocale::German: return 7;
    case QLocale::Greek: return 8;
    case QLocale::English: return 9;
    case QLocale::Spanish: return 10;
    case QLocale::French: return 12;
    case QLocale::Hungarian: return 14;
    case QLocale::Italian: return 16;
    case QLocale::Japanese: return 17;
    case QLocale::Korean: return 18;
    case QLocale::Dutch: return 19;
    case QLocale::Polish: return 21;
    case QLocale::Portuguese: return 22;
    case QLocale::Romanian: return 24;
    case QLocale::Russian: return 25;
    case QLocale::Turkish: return 31;
    default: return 9;
    }
}

bool SetProcessPriorityClass(int priorityClass)
{
    int nice = 0;
    // Classes map to nice values, where lower means a larger CPU share: 0 → 19, 1 → 0, 2 → -10, 3
    // → -20. Going below the current nice value usually needs privilege, so 2 and 3 often fail and
    // return false.
    switch (priorityClass) {
    case 0: nice = 19; break;
    case 1: nice = 0; break;
    case 2: nice = -10; break;
    case 3: nice = -20; break;
    default: return false;
    }
    // setpriority sets errno only on failure, so clearing it first leaves no older error behind
    // for a caller that reads it after a false return.
    errno = 0;
    return setpriority(PRIO_PROCESS, 0, nice) == 0;
}

QString AutostartEntryPath(const QString& title)
{
    // For example, a title "Corvane" gives "<config>/autostart/Corvane.desktop", with the title
    // used as given in the file name.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + title + QStringLiteral(".desktop");
}

namespace {

// Quoting of the Exec key of desktop entries: the path in double quotes with the characters
// quote, backquote, dollar and backslash escaped, so a path with blanks or shell characters
// starts exactly that file.
QString quotedExec(const QString& path)
{
    QString escaped;
    // Each of the four characters gets two backslash characters before it, so a$b becomes "a\\$b"
    // inside the quotes.
    for (QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\");
        escaped += c;
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

bool SetAutostartEntry(bool enable, const QString& title, const QString& executable, const QString& arguments)
{
    const QString path = AutostartEntryPath(title);
    if (!enable) {
        // An entry that is already gone counts as removed.
        return !QFileInfo::exists(path) || QFile::remove(path);
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QString exec = quotedExec(executable);
    // arguments go into the Exec line as written, after one blank, without quoting.
    if (!arguments.isEmpty())
        exec += QLatin1Char(' ') + arguments;
    // The two-argument arg fills %1 and %2 in one pass, so a "%2" inside the title is not replaced
    // by the Exec line.
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
                                         "X-GNOME-Autostart-enabled=true\nNoDisplay=false\n")
                              .arg(title, exec);
    // QSaveFile writes to a temporary file, and commit replaces the entry only when every write
    // succeeded, so a failure leaves any old entry whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(entry.toUtf8());
    return file.commit();
}

} // namespace corvane::platform
