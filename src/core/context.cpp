/*
 * Implements the thread-safe parts of EngineContext: a stamped events queue, a copy-on-write
 * options record, the translator and one network setting. Each class guards its data with its own
 * mutex. The lock is held only to append to a list, swap a list or copy or swap a pointer, so
 * stamping and building a new record or table happen outside it. Readers of the options and of the
 * translation table get a shared_ptr to an immutable object, and that object stays valid after a
 * later Replace or SetTable.
 */
#include "core/context.h"

#include "core/datetime.h"

namespace corvane {

void EventsLog::AddToEventsLog(const QString& text)
{
    // The stamp is made outside the lock: the lock guards the queue only.
    const QString line = DateTimeStampText(clock_.now()) + QStringLiteral(": ") + text;
    std::lock_guard guard(lock_);
    lines_.append(line);
}

QStringList EventsLog::Flush()
{
    std::lock_guard guard(lock_);
    QStringList out;
    // Swapping with an empty list takes every queued line in one step and leaves the queue empty
    // for the next additions.
    out.swap(lines_);
    return out;
}

std::shared_ptr<const TOptions> OptionsStore::Snapshot() const
{
    std::lock_guard g(lock_);
    return current_;
}

void OptionsStore::Replace(TOptions options)
{
    auto next = std::make_shared<const TOptions>(std::move(options));
    std::lock_guard g(lock_);
    current_ = std::move(next);
}

QString Translator::Translate(const QString& english) const
{
    const int language = language_.load(std::memory_order_relaxed);
    // Index 0 and a closing program both return the English text unchanged, without taking the
    // table lock.
    if (language == 0 || flags_.closing.load())
        return english;
    return LookupTranslation(*Table(), language, english);
}

TLanguageOptions Translator::Snapshot() const
{
    TLanguageOptions snapshot;
    snapshot.iLanguage = language_.load();
    snapshot.Translations = *Table();
    const TTranslationTable& table = snapshot.Translations;
    // Element 1 of the chosen language's row is its interface name. The bounds checks leave
    // LanguageOfInterface empty for index 0, for an index past the table, and for a row with fewer
    // than two entries. For example, index 2 in a three-row table reads table[2][1].
    if (snapshot.iLanguage > 0 && snapshot.iLanguage < table.size() && table.at(snapshot.iLanguage).size() > 1)
        snapshot.LanguageOfInterface = table.at(snapshot.iLanguage).at(1);
    return snapshot;
}

void Translator::SetTable(TTranslationTable table, int languageIndex)
{
    auto next = std::make_shared<const TTranslationTable>(std::move(table));
    {
        std::lock_guard g(lock_);
        table_ = std::move(next);
    }
    // The table is published before the index. A reader that sees the new index and then calls
    // Table() therefore gets the new table.
    language_.store(languageIndex);
}

std::shared_ptr<const TTranslationTable> Translator::Table() const
{
    std::lock_guard g(lock_);
    return table_;
}

void NetworkSettings::SetExtraCaFile(const QString& path)
{
    std::lock_guard g(lock_);
    extraCaFile_ = path;
}

QString NetworkSettings::ExtraCaFile() const
{
    std::lock_guard g(lock_);
    return extraCaFile_;
}

} // namespace corvane
