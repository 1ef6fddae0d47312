#pragma once
// Interface translation: the English text is the key. Every shown or logged text passes
// through Translate just before use; format strings are translated before they are filled.
//
// The table ("transl.dt" beside the executable) is read once at start; afterwards only the
// chosen language changes. A job keeps its own copy (TLanguageOptions inside its JobOptions)
// and translates with TranslateForJob, so its texts keep the language it started with.

#include <QList>
#include <QString>
#include <QStringList>

namespace corvane {

// One string list per language; element r of list l is row r + 1 in language l + 1.
// Row 0 holds the language names, row 1 the two-letter codes, then one row per text with the
// English text (the key) in language 0. A plain value: copying it gives an independent table.
using TTranslationTable = QList<QStringList>;

struct TLanguageOptions;

// Parses the text of a table file. Fails (empty table, *error set) when the first line is not a
// number of at least one language; an incomplete last row is dropped.
TTranslationTable ParseTranslationTable(const QString& text, QString* error = nullptr);

// The exact lookup: the translation of `english` in `language`, or `english` when the text is
// not a key or its translation is empty. Language 0 makes no lookup.
QString LookupTranslation(const TTranslationTable& table, int language, const QString& english);

// Index of `code` among the codes (row 1), or 0 (English) when absent.
int LanguageIndexOfCode(const TTranslationTable& table, const QString& code);
QStringList LanguageNames(const TTranslationTable& table);
QStringList LanguageCodes(const TTranslationTable& table);

// The process-wide lookup on the table LoadTranslations read and the current language.
// Texts come back untranslated while the program is closing.
QString Translate(const QString& english);

// The same lookup on a job's private copy of the language options.
QString TranslateForJob(const TLanguageOptions& jobLanguage, const QString& english);

// Reads `path` (default: "transl.dt" in the executable's folder) into the global options'
// table and selects the language named by LanguageOfInterface. A missing or unreadable table
// adds "ERROR: " + the reason to the events log and leaves English selected. Returns success.
bool LoadTranslations(const QString& path = QString());

// Selects language `index` of the table: the index and the code in the global options change
// and the options are saved. Out-of-range indexes are refused (false).
bool SetLanguage(int index);

// The language index the global lookup uses now (readable from any thread).
int CurrentLanguageIndex();

} // namespace corvane
