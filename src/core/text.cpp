/*
 * Fills %s and %d placeholders in order from ready texts in one pass over the pattern.
 */
#include "core/text.h"

namespace corvane {

QString FormatList(const QString& pattern, const QStringList& args)
{
    QString out;
    out.reserve(pattern.size() + 32);
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('%') && i + 1 < pattern.size()) {
            const QChar t = pattern.at(i + 1);
            if (t == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            // Placeholders beyond the arguments stay as written: "%d%% of %s" with ["5"] gives "5%
            // of %s".
            if ((t == QLatin1Char('s') || t == QLatin1Char('d')) && next < args.size()) {
                out += args.at(next++);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace corvane
