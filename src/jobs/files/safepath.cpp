/*
 * Checks a relative path taken from a backup in two passes before joining it to the output folder.
 * The first pass judges the text alone: it refuses empty, absolute, drive-prefixed, NUL-bearing
 * and dot components. The second pass walks the components that already exist on disk and refuses
 * any that is a symbolic link. An optional set of folders already found real lets repeated calls
 * skip the disk look-ups for shared parents.
 */
#include "jobs/files/safepath.h"

#include "core/translation.h"
#include "platform/filesystem.h"

#include <QStringList>

namespace corvane {

namespace {

bool LexicallySafe(const QString& relative, QString& reason, const TextTranslator& tr)
{
    if (relative.isEmpty()) {
        reason = tr.Translate(QStringLiteral("The path is empty."));
        return false;
    }
    if (relative.contains(QChar(u'\0'))) {
        reason = tr.Translate(QStringLiteral("The path holds a NUL character."));
        return false;
    }
    // Only the second character is tested for the drive colon, so "C:x" is refused as well as
    // "C:\x". A leading backslash also catches "\\server" shares.
    if (relative.startsWith(u'/') || relative.startsWith(u'\\')
        || (relative.size() >= 2 && relative.at(1) == u':')) {
        reason = tr.Translate(QStringLiteral("The path is not relative."));
        return false;
    }
    // Backslashes are folded before splitting, so "a\..\b" is caught the same as "a/../b". Empty
    // parts from doubled slashes pass here and are dropped by the second split below.
    const QStringList parts = QString(relative).replace(u'\\', u'/').split(u'/');
    for (const QString& part : parts) {
        if (part == QStringLiteral("..") || part == QStringLiteral(".")) {
            reason = tr.Translate(QStringLiteral("The path leads outside the output folder."));
            return false;
        }
    }
    return true;
}

} // namespace

bool SafeRestorePath(const QString& root, const QString& relative, QString& out, QString& reason,
                     QSet<QString>* verifiedFolders, const TextTranslator& tr)
{
    if (!LexicallySafe(relative, reason, tr))
        return false;
    QString path = root;
    // Trailing slashes of root are trimmed so each join below adds exactly one separator; a bare
    // "/" keeps its single character.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    // Every component that exists already must be a real folder or, for the last one, a
    // regular file: a link planted by an earlier entry would carry the write elsewhere.
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        path += (path.endsWith(u'/') ? QString() : QStringLiteral("/")) + parts.at(i);
        const bool last = i + 1 == parts.size();
        // The cache is consulted only for intermediate components. The last component is always
        // looked up, because it is the one about to be written.
        if (!last && verifiedFolders && verifiedFolders->contains(path))
            continue;
        // Status is taken without following links, so a link reports itself rather than its
        // target.
        const platform::FileStatus st = platform::Status(path, platform::Links::DontFollow);
        if (!st.exists())
            break; // nothing below a missing component can be a link yet
        if (st.kind == platform::FileKind::SymbolicLink) {
            reason = tr.Translate(QStringLiteral("The path passes through a symbolic link."));
            return false;
        }
        // Only real folders are remembered. Example: restoring "a/b/f1" looks at root/a, root/a/b
        // and root/a/b/f1 and stores the two folders. A later "a/b/f2" then looks only at
        // root/a/b/f2.
        if (!last && verifiedFolders && st.kind == platform::FileKind::Folder)
            verifiedFolders->insert(path);
    }
    // The output joins the split parts, so "x//y" becomes root + "/x/y", and a root that already
    // ends in '/' gets no second separator.
    out = root.endsWith(u'/') ? QString(root + parts.join(u'/')) : QString(root + u'/' + parts.join(u'/'));
    return true;
}

} // namespace corvane
