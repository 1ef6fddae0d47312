// "language list | set CODE"
#include "app/cli/cli.h"

#include "core/appstate.h"
#include "core/options.h"
#include "core/text.h"
#include "core/translation.h"

namespace corvane::cli {

int CmdLanguage(CliContext& ctx, const QStringList& args)
{
    const TTranslationTable& table = App().Options.Language.Translations;
    const QStringList codes = LanguageCodes(table);
    const QStringList names = LanguageNames(table);
    if (args.size() == 1 && args.first() == QLatin1String("list")) {
        if (table.isEmpty())
            return Refuse(ctx, Translate(QStringLiteral("The translation table is not available.")));
        for (qsizetype i = 0; i < codes.size(); ++i)
            ctx.out << (i == CurrentLanguageIndex() ? "* " : "  ") << codes.at(i) << '\t' << names.at(i) << '\n';
        ctx.out.flush();
        return kExitSuccess;
    }
    if (args.size() == 2 && args.first() == QLatin1String("set")) {
        const qsizetype index = codes.indexOf(args.at(1));
        if (index < 0)
            return Refuse(ctx, Format(Translate(QStringLiteral("Unknown language code: %s")), args.at(1)));
        SetLanguage(int(index));
        if (!SaveOptions())
            return Refuse(ctx, Format(Translate(QStringLiteral("Unable to save the options in %s")), ctx.dataFolder));
        return kExitSuccess;
    }
    return Refuse(ctx, QStringLiteral("Usage: corvane-cli language list | set CODE"));
}

} // namespace corvane::cli
