/*
 * Parses, queries and installs the interface translation table. ParseTranslationTable turns the
 * file's text into one list per language; LookupTranslation and the name and code helpers only
 * read such a table. LoadTranslations stores a parsed table in both the options and the context's
 * translator, and SetLanguage afterwards changes only the selected index and saves the options.
 * Everywhere the fallback is the English key itself.
 */
#include "core/translation.h"

#include "core/context.h"
#include "core/options.h"
#include "core/text.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <memory>
#include <mutex>

namespace corvane {

namespace {

// Returns the key unchanged; UntranslatedTexts hands out one shared instance, built on first use.
class Untranslated final : public TextTranslator {
public:
    QString Translate(const QString& english) const override { return english; }
};

QString Tr(const Translator* translator, const QString& english)
{
    return translator ? translator->Translate(english) : english;
}

} // namespace

const TextTranslator& UntranslatedTexts()
{
    static const Untranslated texts;
    return texts;
}

TTranslationTable ParseTranslationTable(const QString& text, QString* error, const Translator* translator)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        // Dropping a trailing carriage return lets files with CRLF line ends parse like LF ones.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // A final line break does not open another line.
    if (!lines.isEmpty() && lines.last().isEmpty() && text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    // A byte-order mark is removed from the first line only, so the language count still parses.
    if (!lines.isEmpty() && lines.first().startsWith(QChar(0xFEFF)))
        lines.first().remove(0, 1);

    bool ok = false;
    const int count = lines.isEmpty() ? 0 : lines.first().trimmed().toInt(&ok);
    if (!ok || count < 1) {
        if (error)
            *error = Format(Tr(translator, QStringLiteral("The first line of the translation table is not a number of languages: \"%s\"")),
                            lines.isEmpty() ? QString() : lines.first().left(40));
        return {};
    }
    // Lines after the first form rows of count lines, one per language, and leftovers are dropped:
    // count 2 with 8 lines gives 7 / 2 = 3 rows and ignores the last line.
    const qsizetype rows = (lines.size() - 1) / count;
    // A count larger than the lines that follow leaves no row at all; refusing it also keeps a
    // damaged first line from reserving room for millions of languages.
    if (rows < 2) {
        if (error)
            *error = Tr(translator, QStringLiteral("The translation table holds no complete row of language names and codes."));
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
    // Language 0 is the English key list itself, so it and any index outside the table return the
    // key unchanged.
    if (language <= 0 || language >= table.size() || table.isEmpty())
        return english;
    const QStringList& keys = table.first();
    const QStringList& target = table.at(language);
    // A linear search in which the first equal key wins; a target list shorter than the keys, or
    // an empty translation, falls back to English.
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
        // Codes are element 1 of each language's list; an unknown code yields 0, English.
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

QString TranslateForJob(const TLanguageOptions& jobLanguage, const QString& english)
{
    if (jobLanguage.iLanguage == 0)
        return english;
    return LookupTranslation(jobLanguage.Translations, jobLanguage.iLanguage, english);
}

bool LoadTranslations(EngineContext& context, const QString& path)
{
    const QString file = path.isEmpty() ? context.config.executableFolder + QStringLiteral("/transl.dt") : path;
    auto fail = [&](const QString& message) {
        // Each failure also resets the selected language to 0, in the options and in the
        // translator.
        context.AddToEventsLog(QStringLiteral("ERROR: ") + message);
        context.options.Update([](TOptions& o) { o.Language.iLanguage = 0; });
        context.translator.SetLanguageIndex(0);
        return false;
    };
    QFile f(file);
    if (!QFileInfo(file).isFile())
        return fail(context.Translate(QStringLiteral("Cannot find translation file:")) + QFileInfo(file).absoluteFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return fail(f.errorString());
    QString error;
    TTranslationTable table = ParseTranslationTable(QString::fromUtf8(f.readAll()), &error, &context.translator);
    if (table.isEmpty())
        return fail(error);
    int index = 0;
    // The table and the index found from LanguageOfInterface go into the options first; the index
    // is captured so the translator gets the same one.
    context.options.Update([&](TOptions& o) {
        o.Language.Translations = table;
        o.Language.iLanguage = LanguageIndexOfCode(table, o.Language.LanguageOfInterface);
        index = o.Language.iLanguage;
    });
    context.translator.SetTable(std::move(table), index);
    return true;
}

bool SetLanguage(EngineContext& context, int index)
{
    const auto table = context.translator.Table();
    // Index 0, English, is accepted like any other index inside the table.
    if (index < 0 || index >= table->size())
        return false;
    context.options.Update([&](TOptions& o) {
        o.Language.iLanguage = index;
        const QStringList& texts = table->at(index);
        o.Language.LanguageOfInterface = texts.size() > 1 ? texts.at(1) : QString();
    });
    context.translator.SetLanguageIndex(index);
    // The new selection is written out at once from a fresh snapshot of the options.
    SaveOptions(*context.options.Snapshot(), context.config.dataFolder);
    return true;
}

} // namespace corvane
