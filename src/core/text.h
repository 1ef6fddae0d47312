#pragma once
// Format strings of the program use "%s" and "%d" placeholders (they are translated before
// formatting). Format fills them in order; "%%" stands for a percent sign.

#include <QString>
#include <QStringList>

namespace corvane {

QString FormatList(const QString& pattern, const QStringList& args);

template <typename... Args>
QString Format(const QString& pattern, const Args&... args)
{
    auto toText = [](const auto& a) -> QString {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_convertible_v<T, QString>)
            return QString(a);
        else
            return QString::number(a);
    };
    return FormatList(pattern, QStringList{toText(args)...});
}

} // namespace corvane
