/*
 * Builds and checks storage paths. Each segment must pass CheckStorageName before it enters a
 * StoragePath, so parse, child and StoragePathBelow share one rule. Every refusal is an
 * InvalidArgument status: a translated label, then the offending text with its control characters
 * blanked. StoragePathBelow trims the destination root off a job's path text and hands the rest to
 * parse. PartialFileName gives the random hidden names for files still being written.
 */
#include "storage/storagepath.h"

#include "core/translation.h"

#include <QRandomGenerator>

namespace corvane {

namespace {

// Only code units below 0x20 and DEL count here.
bool IsControl(char16_t u) { return u < 0x20 || u == 0x7f; }

// The refused text as a one-line log entry shows it: control characters become blanks.
Status Refused(const QString& label, QStringView text)
{
    QString shown = text.toString();
    for (QChar& c : shown)
        if (IsControl(c.unicode()))
            c = QLatin1Char(' ');
    return {StatusCode::InvalidArgument, label + QLatin1Char(' ') + shown};
}

Status Invalid(QStringView text, const TextTranslator& tr) { return Refused(tr.Translate(QStringLiteral("Invalid path:")), text); }

} // namespace

Status CheckStorageName(QStringView name, const TextTranslator& tr)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return Invalid(name, tr);
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (IsControl(u) || u == u'/' || u == u'\\')
            return Invalid(name, tr);
    }
    return Status::success();
}

Result<StoragePath> StoragePath::parse(QStringView relativeText, const TextTranslator& tr)
{
    if (relativeText.isEmpty())
        return StoragePath();
    QStringList segments;
    // tokenize keeps empty parts, so a leading, trailing or doubled "/" yields an empty segment
    // that CheckStorageName refuses; "a//b" gives "a", "", "b".
    for (QStringView segment : relativeText.tokenize(u'/')) {
        // The segment is checked with the untranslated wording, because the refusal returned is
        // built anew and names the whole text in the caller's language.
        if (!CheckStorageName(segment))
            return Invalid(relativeText, tr);
        segments.append(segment.toString());
    }
    return StoragePath(std::move(segments));
}

Result<StoragePath> StoragePath::child(QStringView name, const TextTranslator& tr) const
{
    if (Status checked = CheckStorageName(name, tr); !checked)
        return checked;
    QStringList segments = segments_;
    segments.append(name.toString());
    return StoragePath(std::move(segments));
}

StoragePath StoragePath::parent() const
{
    // For "a/b/c" the first two segments give "a/b"; the root yields the root again.
    return segments_.isEmpty() ? StoragePath() : StoragePath(segments_.first(segments_.size() - 1));
}

bool StoragePath::contains(const StoragePath& other) const
{
    // Compares this path's segments with the first ones of `other`; the root has none, so it
    // contains every path.
    return other.segments_.size() >= segments_.size()
        && std::equal(segments_.cbegin(), segments_.cend(), other.segments_.cbegin());
}

Result<StoragePath> StoragePathBelow(QStringView root, QStringView text, const TextTranslator& tr)
{
    // Every trailing "/" is dropped from the root but only one from the text, and a lone "/" stays
    // as it is; root "/backup/" and text "/backup/a/b/" become "/backup" and "/backup/a/b".
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    if (text.size() > 1 && text.endsWith(u'/'))
        text.chop(1);
    if (text == root)
        return StoragePath();
    QStringView below = text;
    if (!root.isEmpty()) {
        const bool rootIsSlash = root == u"/";
        // The character after the root must be "/", so root "/backup" does not take "/backupX/a";
        // a root of "/" already ends in the separator.
        if (!text.startsWith(root) || (!rootIsSlash && text.mid(root.size(), 1) != u"/"))
            return Refused(tr.Translate(QStringLiteral("The path is outside the destination:")), text);
        // For "/backup/a/b" this skips "/backup/" and leaves "a/b"; with root "/" and text "/a" it
        // skips only "/". An empty root leaves the text whole, so a text that starts with "/" then
        // fails in parse.
        below = text.mid(root.size() + (rootIsSlash ? 0 : 1));
    }
    // The refusal names the whole path, as the run's lines show it.
    Result<StoragePath> parsed = StoragePath::parse(below, tr);
    if (!parsed)
        return Invalid(text, tr);
    return parsed;
}

QString PartialFileName()
{
    // The name is created exclusively (or replaced by a rename of our own), so the seeded
    // generator is enough: the system one costs a kernel call on every file of a backup.
    const quint64 token = QRandomGenerator::global()->generate64();
    // Sixteen hex digits padded with zeros: token 0x1f gives ".000000000000001f" before the
    // suffix, so the length never depends on the target's name.
    QString name = QString::number(token, 16).rightJustified(16, QLatin1Char('0'));
    name.prepend(QLatin1Char('.'));
    name.append(kPartialSuffix);
    return name;
}

} // namespace corvane
