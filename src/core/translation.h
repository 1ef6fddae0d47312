#pragma once
// Interface translation: the English text is the key. Every shown or logged text passes
// through Translate just before use; format strings are translated before they are filled.
//
// The table ("transl.dt" beside the executable) is read once at start into the context's
// Translator; afterwards only the chosen language changes. A job keeps its own copy
// (TLanguageOptions inside its JobOptions) and translates with TranslateForJob, so its texts
// keep the language it started with.

#include <QList>
#include <QString>
#include <QStringList>

namespace corvane {

// One string list per language; element r of list l is row r + 1 in language l + 1.
// Row 0 holds the language names, row 1 the two-letter codes, then one row per text with the
// English text (the key) in language 0. A plain value: copying it gives an independent table.
using TTranslationTable = QList<QStringList>;

struct TLanguageOptions;
class EngineContext;

// Turns an English text (the key) into the text to show: the front end's current language
// (the context's Translator) or a run's frozen one (its job).
class TextTranslator {
public:
    virtual ~TextTranslator() = default;
    virtual QString Translate(const QString& english) const = 0;
};

class Translator;

// The English texts themselves, for callers that have no language to offer (immutable).
const TextTranslator& UntranslatedTexts();

// Parses the text of a table file. Fails (empty table, *error set, in the language of
// `translator` when one is given) when the first line is not a number of at least one
// language; an incomplete last row is dropped.
TTranslationTable ParseTranslationTable(const QString& text, QString* error = nullptr,
                                        const Translator* translator = nullptr);

// The exact lookup: the translation of `english` in `language`, or `english` when the text is
// not a key or its translation is empty. Language 0 makes no lookup.
QString LookupTranslation(const TTranslationTable& table, int language, const QString& english);

// Index of `code` among the codes (row 1), or 0 (English) when absent.
int LanguageIndexOfCode(const TTranslationTable& table, const QString& code);
QStringList LanguageNames(const TTranslationTable& table);
QStringList LanguageCodes(const TTranslationTable& table);

// The lookup on a job's private copy of the language options.
QString TranslateForJob(const TLanguageOptions& jobLanguage, const QString& english);

// Reads `path` (default: "transl.dt" in the executable folder of the context) into the
// context's translator and options and selects the language named by LanguageOfInterface. A
// missing or unreadable table adds "ERROR: " + the reason to the events log and leaves English
// selected. Returns success.
bool LoadTranslations(EngineContext& context, const QString& path = QString());

// Selects language `index` of the table: the translator, the index and the code in the
// options change and the options are saved. Out-of-range indexes are refused (false).
bool SetLanguage(EngineContext& context, int index);

} // namespace corvane
