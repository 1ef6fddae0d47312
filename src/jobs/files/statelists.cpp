/*
 * Writes and reads the line lists kept beside a backup, indexes a list for fast look-up, and
 * formats a file's last-write time as the lists record it. SaveListFile and LoadListFile are
 * inverses: the writer adds a byte-order mark and CR LF after each line, and the reader strips
 * both, also accepting files without them. ListIndex copies the list and keeps an open-addressing
 * table of positions into that copy, so rebuild must run before indexOf can find anything.
 */
#include "jobs/files/statelists.h"

#include "core/fileio.h"
#include "platform/calendar.h"

#include <QFile>

namespace corvane {

bool SaveListFile(const QString& path, const QStringList& lines)
{
    // These three bytes are the UTF-8 byte-order mark that LoadListFile strips again.
    QByteArray out("\xEF\xBB\xBF");
    for (const QString& line : lines) {
        out += line.toUtf8();
        out += "\r\n";
    }
    return WriteFileAtomically(path, out, false);
}

bool LoadListFile(const QString& path, QStringList& lines)
{
    lines.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    qsizetype start = 0;
    // Each pass takes one line up to the next LF, and start moves to end + 1, so a final line
    // ending adds no empty line: "a\r\nb\r\n" gives "a" and "b", an empty file gives no lines, and
    // "a\n\nb" keeps the empty middle line.
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        qsizetype stop = end;
        // Only a single CR directly before the LF is removed, so a file with bare LF endings loads
        // the same.
        if (stop > start && data.at(stop - 1) == '\r')
            --stop;
        lines.append(QString::fromUtf8(data.constData() + start, stop - start));
        start = end + 1;
    }
    return true;
}

void ListIndex::rebuild(const QStringList& list)
{
    list_ = list;
    // The table size is the smallest power of two that is at least 8 and at least twice the count:
    // 5 texts give 16 slots, and an empty list gives 8. At most half the slots are filled, so
    // every probe reaches an empty slot and ends.
    std::size_t size = 8;
    while (size < static_cast<std::size_t>(list.size()) * 2)
        size *= 2;
    slots_.assign(size, -1);
    // Because the size is a power of two, hash & mask_ is the hash modulo the size.
    mask_ = size - 1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString& text = list.at(i);
        for (std::size_t s = qHash(text) & mask_;; s = (s + 1) & mask_) {
            if (slots_[s] < 0) {
                slots_[s] = static_cast<std::int32_t>(i);
                break;
            }
            if (list.at(slots_[s]) == text)
                break; // a repeated text keeps its first position
        }
    }
}

qsizetype ListIndex::indexOf(const QString& text) const
{
    // Only a default-constructed index has no table, and it finds nothing.
    if (slots_.empty())
        return -1;
    // Follows the same linear probe as rebuild, so reaching an empty slot means the text was never
    // inserted.
    for (std::size_t s = qHash(text) & mask_;; s = (s + 1) & mask_) {
        const std::int32_t at = slots_[s];
        if (at < 0)
            return -1;
        if (list_.at(at) == text)
            return at;
    }
}

QString FileTimeText(std::int64_t modifiedNs)
{
    // Whole seconds rounded down, so a time before 1970 keeps a millisecond part in [0, 999].
    std::int64_t wholeSeconds = modifiedNs / 1000000000LL;
    // For -1 ns, wholeSeconds is 0 and the remainder is -1. The correction below turns this into
    // second -1 plus 999999999 ns, so the millisecond part is 999.
    std::int64_t nanoseconds = modifiedNs % 1000000000LL;
    if (nanoseconds < 0) {
        nanoseconds += 1000000000LL;
        --wholeSeconds;
    }
    const platform::CalendarTime local = platform::LocalCalendarTime(wholeSeconds);
    // Written digit by digit: formatting this text through printf was a tenth of a no-change run.
    char16_t text[32];
    int n = 0;
    // Writes value in decimal, padded with zeros to width: put(3, 2) gives "03" and put(-5, 4)
    // gives "-005". The do loop writes a single "0" for zero.
    const auto put = [&](long value, int width) {
        if (value < 0) {
            text[n++] = u'-';
            value = -value;
            --width; // as printf counts it, the sign is part of the width
        }
        char16_t digits[20];
        int count = 0;
        do {
            digits[count++] = static_cast<char16_t>(u'0' + value % 10);
            value /= 10;
        } while (value > 0);
        for (int i = count; i < width; ++i)
            text[n++] = u'0';
        while (count > 0)
            text[n++] = digits[--count];
    };
    put(local.year, 4);
    text[n++] = u'-';
    put(local.month, 2);
    text[n++] = u'-';
    put(local.day, 2);
    text[n++] = u' ';
    put(local.hour, 2);
    text[n++] = u':';
    put(local.minute, 2);
    text[n++] = u':';
    put(local.second, 2);
    text[n++] = u':';
    put(static_cast<long>(nanoseconds / 1000000), 3);
    // With a four-digit year the text is 23 characters long, which fits the 32-slot buffer.
    return QString(reinterpret_cast<const QChar*>(text), n);
}

} // namespace corvane
