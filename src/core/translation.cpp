#include "core/translation.h"

#include "core/appstate.h"
#include "core/options.h"
#include "core/text.h"
#include "platform/folders.h"
#include "reporting/eventslog.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <memory>
#include <mutex>

namespace corvane {

namespace {

// The index the global lookup reads. Worker threads translate while the main thread may switch
// the language, so the index they read is an atomic mirror of Options.Language.iLanguage.
std::atomic<int> g_languageIndex{0};

// The table the global lookup reads. Worker threads translate while the main thread may
// replace the whole options record (the options dialog does), so the lookup keeps its own
// immutable snapshot, swapped only by LoadTranslations.
std::mutex g_tableLock;
std::shared_ptr<const TTranslationTable> g_table = std::make_shared<const TTranslationTable>();

std::shared_ptr<const TTranslationTable> currentTable()
{
    std::lock_guard guard(g_tableLock);
    return g_table;
}

} // namespace

TTranslationTable ParseTranslationTable(const QString& text, QString* error)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // A final line break does not open another line.
    if (!lines.isEmpty() && lines.last().isEmpty() && text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    if (!lines.isEmpty() && lines.first().startsWith(QChar(0xFEFF)))
        lines.first().remove(0, 1);

    bool ok = false;
    const int count = lines.isEmpty() ? 0 : lines.first().trimmed().toInt(&ok);
    if (!ok || count < 1) {
        if (error)
            *error = Format(Translate(QStringLiteral("The first line of the translation table is not a number of languages: \"%s\"")),
                            lines.isEmpty() ? QString() : lines.first().left(40));
        return {};
    }
    const qsizetype rows = (lines.size() - 1) / count;
    // A count larger than the lines that follow leaves no row at all; refusing it also keeps a
    // damaged first line from reserving room for millions of languages.
    if (rows < 2) {
        if (error)
            *error = Translate(QStringLiteral("The translation table holds no complete row of language names and codes."));
        return {};
    }
    TTranslationTable table(count);
    for (int l = 0; l < count; ++l) {
        table[l].reserve(rows);
        for (qsizetype r = 0; r < rows; ++r)
            table[l].append(lines.at(1 + r * count + l));
    }
    return table;
}

QString LookupTranslation(const TTranslationTable& table, int language, const QString& english)
{
    if (language <= 0 || language >= table.size() || table.isEmpty())
        return english;
    const QStringList& keys = table.first();
    const QStringList& target = table.at(language);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys.at(i) == english) {
            const QString& translated = i < target.size() ? target.at(i) : QString();
            return translated.isEmpty() ? english : translated;
        }
    }
    return english;
}

int LanguageIndexOfCode(const TTranslationTable& table, const QString& code)
{
    for (qsizetype l = 0; l < table.size(); ++l) {
        if (table.at(l).size() > 1 && table.at(l).at(1) == code)
            return int(l);
    }
    return 0;
}

QStringList LanguageNames(const TTranslationTable& table)
{
    QStringList names;
    for (const QStringList& language : table)
        names.append(language.isEmpty() ? QString() : language.first());
    return names;
}

QStringList LanguageCodes(const TTranslationTable& table)
{
    QStringList codes;
    for (const QStringList& language : table)
        codes.append(language.size() > 1 ? language.at(1) : QString());
    return codes;
}

QString Translate(const QString& english)
{
    const int language = g_languageIndex.load(std::memory_order_relaxed);
    if (language == 0 || App().ApplicationIsClosing.load())
        return english;
    return LookupTranslation(*currentTable(), language, english);
}

QString TranslateForJob(const TLanguageOptions& jobLanguage, const QString& english)
{
    if (jobLanguage.iLanguage == 0 || App().ApplicationIsClosing.load())
        return english;
    return LookupTranslation(jobLanguage.Translations, jobLanguage.iLanguage, english);
}

bool LoadTranslations(const QString& path)
{
    TLanguageOptions& language = App().Options.Language;
    const QString file = path.isEmpty() ? platform::ExecutableFolder() + QStringLiteral("/transl.dt") : path;
    auto fail = [&](const QString& message) {
        AddToEventsLog(QStringLiteral("ERROR: ") + message);
        language.iLanguage = 0;
        g_languageIndex.store(0);
        return false;
    };
    QFile f(file);
    if (!QFileInfo(file).isFile())
        return fail(Translate(QStringLiteral("Cannot find translation file:")) + QFileInfo(file).absoluteFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return fail(f.errorString());
    QString error;
    TTranslationTable table = ParseTranslationTable(QString::fromUtf8(f.readAll()), &error);
    if (table.isEmpty())
        return fail(error);
    {
        std::lock_guard guard(g_tableLock);
        g_table = std::make_shared<const TTranslationTable>(table);
    }
    language.Translations = std::move(table);
    language.iLanguage = LanguageIndexOfCode(language.Translations, language.LanguageOfInterface);
    g_languageIndex.store(language.iLanguage);
    return true;
}

bool SetLanguage(int index)
{
    TLanguageOptions& language = App().Options.Language;
    if (index < 0 || index >= language.Translations.size())
        return false;
    language.iLanguage = index;
    const QStringList& texts = language.Translations.at(index);
    language.LanguageOfInterface = texts.size() > 1 ? texts.at(1) : QString();
    g_languageIndex.store(index);
    SaveOptions();
    return true;
}

int CurrentLanguageIndex() { return g_languageIndex.load(); }

} // namespace corvane
