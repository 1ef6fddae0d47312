#pragma once
// The engine's process-wide state in one object. main() owns it and hands it down by
// reference; tests build their own, so nothing here is a global and test cases may run side by
// side. Each member is safe to use from any thread unless it says otherwise.

#include "core/clock.h"
#include "core/options.h"
#include "core/translation.h"

#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace corvane {

inline const QString kApplicationTitle = QStringLiteral("Corvane");

// Where the program keeps its files and what it is. Filled by the start-up steps on the owning
// thread before any worker starts, read-only afterwards.
struct EngineConfiguration {
    QString dataFolder;
    QString executableFolder; // transl.dt, mcs.dt, excluded-directories.txt, AppDataBackupPaths
    QString jobsListFileName = QStringLiteral("jobslist.qvl");
    QString remoteJobFileExtension = QStringLiteral(".qvj");
    QString versionText;
    int versionNumber = 0;
    QString webSiteHost = QStringLiteral("www.corvane.example");
    // Dropbox key, Dropbox secret, Google Drive client ID, Google Drive secret, OneDrive client
    // ID, then three that are read and unused.
    std::array<QString, 8> cloudApplicationKeys;
};

// What the whole process is doing; any thread reads, the front end's thread writes.
struct ProcessFlags {
    std::atomic<bool> closing{false};
    std::atomic<bool> elevated{false};
    std::atomic<bool> sleepBlocked{false};
    std::atomic<bool> shutdownPending{false};
};

// Where events-log lines go. Any thread may add; the front end drains.
class EventsSink {
public:
    virtual ~EventsSink() = default;
    virtual void AddToEventsLog(const QString& text) = 0;
};

// The events log: a stamped queue the front end drains into its pane (or onto stderr).
class EventsLog final : public EventsSink {
public:
    explicit EventsLog(const Clock& clock) : clock_(clock) {}
    // Appends "<date-time stamp>: <text>".
    void AddToEventsLog(const QString& text) override;
    // Moves every queued line out, in order.
    QStringList Flush();

private:
    const Clock& clock_;
    std::mutex lock_;
    QStringList lines_;
};

// The global options. Readers take an immutable snapshot and keep it as long as they like;
// writers replace the whole record, so a run never sees a change half made.
class OptionsStore {
public:
    std::shared_ptr<const TOptions> Snapshot() const;
    void Replace(TOptions options);
    // Applies `change` to a copy of the current record and publishes the result.
    template <typename Fn>
    void Update(Fn&& change)
    {
        std::lock_guard g(lock_);
        auto next = std::make_shared<TOptions>(*current_);
        change(*next);
        current_ = std::move(next);
    }

private:
    mutable std::mutex lock_;
    std::shared_ptr<const TOptions> current_ = std::make_shared<const TOptions>();
};

// The interface language. The table is read once at start; afterwards only the chosen
// language changes. A run translates with a TranslationSnapshot taken when it starts, so one
// run log never mixes two languages.
class Translator final : public TextTranslator {
public:
    explicit Translator(const ProcessFlags& flags) : flags_(flags) {}

    // The text in the current language; English while the program is closing.
    QString Translate(const QString& english) const override;
    // The current language, frozen.
    TLanguageOptions Snapshot() const;

    void SetTable(TTranslationTable table, int languageIndex);
    std::shared_ptr<const TTranslationTable> Table() const;
    void SetLanguageIndex(int index) { language_.store(index); }
    int LanguageIndex() const { return language_.load(); }
    bool Closing() const { return flags_.closing.load(); }

private:
    const ProcessFlags& flags_;
    mutable std::mutex lock_;
    std::shared_ptr<const TTranslationTable> table_ = std::make_shared<const TTranslationTable>();
    std::atomic<int> language_{0};
};

// Settings every network transfer reads.
class NetworkSettings {
public:
    // A certificate authority trusted in addition to the system store: only tests set it, for
    // their own local servers. Empty in normal use.
    void SetExtraCaFile(const QString& path);
    QString ExtraCaFile() const;

private:
    mutable std::mutex lock_;
    QString extraCaFile_;
};

class EngineContext {
public:
    explicit EngineContext(const Clock& clock = systemClock()) : clock(clock), events(clock) {}
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    const Clock& clock;
    EngineConfiguration config;
    ProcessFlags flags;
    OptionsStore options;
    Translator translator{flags};
    EventsLog events;
    NetworkSettings network;

    // Shorthands for the two calls almost every caller makes.
    QString Translate(const QString& english) const { return translator.Translate(english); }
    void AddToEventsLog(const QString& text) { events.AddToEventsLog(text); }
};

} // namespace corvane
