// "language list | set CODE"
#include "app/cli/cli.h"

#include "core/context.h"
#include "core/options.h"
#include "core/text.h"
#include "core/translation.h"

namespace corvane::cli {

// Handles the language subcommand. "list" prints each code with its name and marks the current
// language with "* ". "set CODE" switches the language and saves the options. Any other argument
// shape prints the usage line.
int CmdLanguage(CliContext& ctx, const QStringList& args)
{
    // The holder is kept in a local so that the table reference taken on the next line stays valid
    // for the whole call.
    const auto tableHolder = ctx.engine.translator.Table();
    const TTranslationTable& table = *tableHolder;
    const QStringList codes = LanguageCodes(table);
    const QStringList names = LanguageNames(table);
    if (args.size() == 1 && args.first() == QLatin1String("list")) {
        if (table.isEmpty())
            return Refuse(ctx, ctx.Translate(QStringLiteral("The translation table is not available.")));
        // Codes and names come from the same table and are read at the same index, so row i pairs
        // codes.at(i) with names.at(i). The translator's LanguageIndex picks the marked row.
        for (qsizetype i = 0; i < codes.size(); ++i)
            ctx.out << (i == ctx.engine.translator.LanguageIndex() ? "* " : "  ") << codes.at(i) << '\t' << names.at(i) << '\n';
        ctx.out.flush();
        return kExitSuccess;
    }
    if (args.size() == 2 && args.first() == QLatin1String("set")) {
        // The position of the code in codes is passed on as the language index. If the arguments
        // are "set fr" and "fr" is the third code, index 2 goes to SetLanguage.
        const qsizetype index = codes.indexOf(args.at(1));
        if (index < 0)
            return Refuse(ctx, Format(ctx.Translate(QStringLiteral("Unknown language code: %s")), args.at(1)));
        // Short-circuit order: options are saved only when SetLanguage succeeds. Either failure
        // reports the data folder message.
        if (!SetLanguage(ctx.engine, int(index)) || !SaveOptions(ctx.engine))
            return Refuse(ctx, Format(ctx.Translate(QStringLiteral("Unable to save the options in %s")), ctx.dataFolder));
        return kExitSuccess;
    }
    return Refuse(ctx, QStringLiteral("Usage: corvane-cli language list | set CODE"));
}

} // namespace corvane::cli
