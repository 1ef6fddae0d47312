// Feeds arbitrary bytes through the envelope and the record readers of the options file, the
// cloud application keys and the translation table: none may crash, hang or allocate from an
// unchecked count.
#include "core/envelope.h"
#include "core/options.h"
#include "core/record.h"
#include "core/translation.h"

#include <cstddef>
#include <cstdint>

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // As stored: sealed bytes opened, then parsed.
    const QByteArray plain = OpenRecord(bytes);
    {
        RecordReader reader(plain);
        TOptions options;
        ReadOptionsRecord(reader, options);
    }
    // As the plain record itself, so the fuzzer can steer the fields directly.
    {
        RecordReader reader(bytes);
        TOptions options;
        if (ReadOptionsRecord(reader, options)) {
            // What loads must save and load back to the same record.
            const QByteArray again = OptionsToRecord(options);
            RecordReader second(again);
            TOptions reloaded;
            if (!ReadOptionsRecord(second, reloaded) || !(reloaded == options))
                __builtin_trap();
        }
    }
    {
        RecordReader reader(bytes);
        for (int i = 0; i < 8 && reader.ok(); ++i)
            reader.readString();
        reader.readStringList();
        reader.readInt64();
        reader.readDateTime();
    }
    {
        const TTranslationTable table = ParseTranslationTable(QString::fromUtf8(bytes));
        LookupTranslation(table, 1, QStringLiteral("Cancel"));
        LanguageIndexOfCode(table, QStringLiteral("de"));
    }
    return 0;
}
