/*
 * Reads every "*.adp" file of a folder and decodes it by its byte-order mark, falling back to
 * UTF-8. The text is split into blocks of one name followed by paths. AppCatalogueSource loads a
 * folder on the first Entries call, swaps the new list in under its mutex, and hands out copies.
 */
#include "jobs/appsdata/appcatalogue.h"

#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <mutex>

namespace corvane {

namespace {

// Byte-order marks decide; without one the text is UTF-8, the platform's own encoding.
QString DecodeText(const QByteArray& bytes)
{
    // encodingForData recognises a byte-order mark. Without one, the text is decoded as UTF-8.
    const auto detected = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(detected.value_or(QStringConverter::Utf8), QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    // A mark the decoder left in the text is removed, so it never becomes part of the first
    // application name.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

} // namespace

TAppCatalogue ParseAppCatalogueText(const QString& text, const QString& category)
{
    // Handles both LF and CRLF endings. For example, "Foo\r\nC:\\a\r\n" splits to "Foo", "C:\\a"
    // and "", and the trailing "" is then dropped.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& l : lines) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    }
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the line break of the last line starts no line of its own
    TAppCatalogue out;
    bool expectName = true;
    // The first line always starts an entry, so `out.last()` always exists below. For example,
    // "Foo\nC:\\a\nHKEY_X\n\nBar" gives Foo with one folder and one registry path, then Bar with
    // neither.
    for (const QString& line : lines) {
        if (expectName) {
            // Whatever follows an empty line names the next block, even another empty line.
            TAppData entry;
            entry.AppName = line;
            entry.Category = category;
            out.append(entry);
            expectName = false;
        } else if (line.isEmpty()) {
            expectName = true;
        } else if (line.startsWith(QLatin1String("HKEY_"))) {
            out.last().RegistryPaths.append(line);
        } else {
            out.last().Folders.append(line);
        }
    }
    return out;
}

bool LoadAppCatalogueFrom(const QString& folder, TAppCatalogue& out)
{
    out.clear();
    const QDir dir(folder);
    const QStringList files =
        dir.entryList({QStringLiteral("*.adp")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : files) {
        QFile f(dir.filePath(name));
        // One unreadable file fails the whole load. The entries already read stay in `out`. An
        // empty folder also returns false.
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = f.readAll();
        if (f.error() != QFileDevice::NoError)
            return false;
        // completeBaseName drops only the last suffix, so "Office.Tools.adp" gives the category
        // "Office.Tools".
        out.append(ParseAppCatalogueText(DecodeText(bytes), QFileInfo(name).completeBaseName()));
    }
    return !out.isEmpty();
}

AppCatalogueSource::AppCatalogueSource(QString folder) : folder_(std::move(folder)) {}

bool AppCatalogueSource::Reload()
{
    TAppCatalogue entries;
    // The folder is read without holding the lock. Even a failed load replaces `entries_`, with
    // `loaded_` left false.
    const bool ok = LoadAppCatalogueFrom(folder_, entries);
    std::lock_guard g(lock_);
    entries_ = std::move(entries);
    loaded_ = ok;
    return ok;
}

TAppCatalogue AppCatalogueSource::Entries()
{
    {
        std::lock_guard g(lock_);
        if (loaded_)
            return entries_;
    }
    // A folder that fails to load is read again on every call until a load succeeds.
    Reload();
    std::lock_guard g(lock_);
    return entries_;
}

} // namespace corvane
