#pragma once
// The small text lists each backup leaves on the storage ("_rf.qvl", "_rd.qvl", "_rrf.qvl",
// "_rrd.qvl", "_startflag.qvl") and the hash index that stands in for list searches, so a run
// over N files costs O(N) look-ups rather than a scan per file.

#include <QHash>
#include <cstdint>
#include <vector>
#include <QString>
#include <QStringList>

namespace corvane {

inline const QString kStartFlagFileName = QStringLiteral("_startflag.qvl");
inline const QString kCopiedFilesListName = QStringLiteral("_rf.qvl");
inline const QString kCreatedDirsListName = QStringLiteral("_rd.qvl");
inline const QString kRemovedFilesListName = QStringLiteral("_rrf.qvl");
inline const QString kRemovedDirsListName = QStringLiteral("_rrd.qvl");
inline const QString kSingleArchiveName = QStringLiteral("data.zip");

// UTF-8 with a byte-order mark, every line ended by CR LF, written through a temporary file.
bool SaveListFile(const QString& path, const QStringList& lines);

// Reads a list file written by SaveListFile (a missing mark or bare LF endings are accepted).
// Returns false when the file cannot be read; lines is then left empty.
bool LoadListFile(const QString& path, QStringList& lines);

// Position of each text in a list, built once. Paths compare exactly: on a case-sensitive file
// system two names that differ only in case are two files. The table holds only positions into
// (a shared copy of) the list, four bytes a slot, rather than a second copy of every key: it is
// built over every tracked file of a run.
class ListIndex {
public:
    ListIndex() = default;
    explicit ListIndex(const QStringList& list) { rebuild(list); }
    void rebuild(const QStringList& list);
    // First position of text, or -1.
    qsizetype indexOf(const QString& text) const;
    bool contains(const QString& text) const { return indexOf(text) >= 0; }

private:
    QStringList list_;
    std::vector<std::int32_t> slots_; // -1 = empty; linear probing
    std::size_t mask_ = 0;
};

// A file's last-write time (nanoseconds since 1970) as the lists record it: local time,
// "yyyy-mm-dd hh:nn:ss:zzz".
QString FileTimeText(std::int64_t modifiedNs);

} // namespace corvane
