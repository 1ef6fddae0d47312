#pragma once
// Interface translation: the English text is the key. Every shown or logged text passes
// through Translate just before use; format strings are translated before they are filled.

#include <QString>

namespace corvane {

QString Translate(const QString& english);

} // namespace corvane
