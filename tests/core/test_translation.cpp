/*
 * Tests how a translation table text is parsed, how a text is looked up in it, and how the
 * engine's global table is loaded from a file. The table text starts with a language count, then
 * one line of names and one line of codes per language, then rows with one text per language. The
 * result holds one list per language, so each list is a column: name, code, then texts. The
 * GlobalTable fixture writes the table to a temporary file and sets the interface language in the
 * options before calling LoadTranslations. Because of that order, each load picks its language
 * from the code that was just set.
 */
#include "core/context.h"
#include "core/options.h"
#include "core/translation.h"
#include "support/fakejob.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Three languages and two text rows. The German cell of the "Yes" row is empty, and lookup treats
// an empty cell as having no translation.
const QString kTable = QStringLiteral("3\nEnglish\nDeutsch\nFrançais\nen\nde\nfr\n"
                                      "Cancel\nAbbrechen\nAnnuler\n"
                                      "Yes\n\nOui\n");

// Loads a table file and chooses `code`, the way start-up does.
class GlobalTable : public ::testing::Test {
protected:
    // Each call rewrites transl.dt. WriteOnly truncates the file, so a second load in the same
    // test never sees the previous table.
    bool load(const QString& text, const QString& code)
    {
        QFile f(dir.filePath(QStringLiteral("transl.dt")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        f.close();
        // The language code has to be in the options before LoadTranslations runs, because the
        // load chooses the language index from that code.
        choose(code);
        return LoadTranslations(engine, f.fileName());
    }
    void choose(const QString& code)
    {
        engine.options.Update([&](TOptions& o) { o.Language.LanguageOfInterface = code; });
    }
    QTemporaryDir dir;
    EngineContext engine;
};

} // namespace

TEST(TranslationTable, IncompleteLastRowIsDropped)
{
    // 3 languages, 11 lines: rows of lines 2-4, 5-7, 8-10; line 11 belongs to no full row.
    const TTranslationTable t = ParseTranslationTable(QStringLiteral("3\na\nb\nc\nd\ne\nf\ng\nh\ni\nj\n"));
    // Each language gets one column list holding its name, its code and then its texts. So t[0] is
    // a, d, g (name, code, text), and t[2] is c, f, i.
    ASSERT_EQ(t.size(), 3);
    EXPECT_EQ(t[0], (QStringList{QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("g")}));
    EXPECT_EQ(t[2], (QStringList{QStringLiteral("c"), QStringLiteral("f"), QStringLiteral("i")}));
}

// "\r\n" ends a line just as "\n" does, and the final break adds no empty row. Two languages over
// four lines give only the names row and the codes row.
TEST(TranslationTable, CrLfLinesAndFinalBreakAreReadAsPlainLines)
{
    const TTranslationTable t = ParseTranslationTable(QStringLiteral("2\r\nEnglish\r\nDeutsch\r\nen\r\nde\r\n"));
    ASSERT_EQ(t.size(), 2);
    EXPECT_EQ(LanguageCodes(t), (QStringList{QStringLiteral("en"), QStringLiteral("de")}));
    EXPECT_EQ(LanguageNames(t), (QStringList{QStringLiteral("English"), QStringLiteral("Deutsch")}));
}

TEST(TranslationTable, FirstLineThatIsNotANumberFails)
{
    // Each input must fail: empty text, a first line that is not a number, a count of zero, a
    // negative count, a huge count, and two languages with only one name line. Each failure gives
    // an empty table and fills error.
    for (const char* text : {"", "x\nEnglish\n", "0\n", "-2\na\nb\n", "99999999\nEnglish\nen\n", "2\nEnglish\n"}) {
        QString error;
        EXPECT_TRUE(ParseTranslationTable(QString::fromUtf8(text), &error).isEmpty()) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

// The text is matched exactly against the English column of the table. A match returns the cell of
// the given language, and any other case returns the input unchanged.
TEST(TranslationTable, LookupIsExactAndFallsBackToEnglish)
{
    const TTranslationTable t = ParseTranslationTable(kTable);
    struct Case {
        int language;
        const char* text;
        const char* expected;
    } cases[] = {
        {1, "Cancel", "Abbrechen"}, {2, "Cancel", "Annuler"},
        {1, "Yes", "Yes"},       // empty translation
        {1, "cancel", "cancel"}, // case matters
        {1, "Cancel ", "Cancel "},
        {1, "Unknown", "Unknown"},
        {0, "Cancel", "Cancel"}, // English makes no lookup
        {7, "Cancel", "Cancel"}, // no such language
    };
    // Each failing case prints its language index and text, so the case that broke is named.
    for (const Case& c : cases)
        EXPECT_EQ(LookupTranslation(t, c.language, QString::fromUtf8(c.text)), QString::fromUtf8(c.expected))
            << c.language << " " << c.text;
}

TEST_F(GlobalTable, ChosenLanguageTranslatesAndUnknownCodeSelectsEnglish)
{
    ASSERT_TRUE(load(kTable, QStringLiteral("fr")));
    EXPECT_EQ(engine.translator.LanguageIndex(), 2);
    EXPECT_EQ(engine.Translate(QStringLiteral("Cancel")), QStringLiteral("Annuler"));

    // The code "es" is not in the table, so index 0 (English) is selected and Translate returns
    // the text as given.
    ASSERT_TRUE(load(kTable, QStringLiteral("es")));
    EXPECT_EQ(engine.translator.LanguageIndex(), 0);
    EXPECT_EQ(engine.Translate(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
}

// The job copies the German options before closing is set. After closing, both the engine's
// Translate and the job's TranslateForJob return the English text.
TEST_F(GlobalTable, TextsComeBackUntranslatedWhileClosing)
{
    ASSERT_TRUE(load(kTable, QStringLiteral("de")));
    corvane::testing::FakeJob job(engine, QStringLiteral("J"));
    job.OptionsToJobOptions();
    engine.flags.closing = true;
    EXPECT_EQ(engine.Translate(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
    EXPECT_EQ(job.TranslateForJob(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
}

TEST_F(GlobalTable, JobCopyKeepsItsLanguageAfterAGlobalSwitch)
{
    ASSERT_TRUE(load(kTable, QStringLiteral("de")));
    // A copy of the option snapshot keeps its own Language settings. After SetLanguage switches
    // the global language to French (index 2), TranslateForJob with this copy still gives the
    // German text.
    const TOptions job = *engine.options.Snapshot();
    ASSERT_TRUE(SetLanguage(engine, 2));
    EXPECT_EQ(engine.options.Snapshot()->Language.LanguageOfInterface, QStringLiteral("fr"));
    EXPECT_EQ(engine.Translate(QStringLiteral("Cancel")), QStringLiteral("Annuler"));
    EXPECT_EQ(TranslateForJob(job.Language, QStringLiteral("Cancel")), QStringLiteral("Abbrechen"));
    // Only indexes 0 to 2 exist in this table. SetLanguage refuses 3 and -1 and returns false.
    EXPECT_FALSE(SetLanguage(engine, 3));
    EXPECT_FALSE(SetLanguage(engine, -1));
}

TEST_F(GlobalTable, MissingOrBadTableLeavesEnglishWithOneEventsLogLine)
{
    choose(QStringLiteral("de"));
    const QString missing = dir.filePath(QStringLiteral("absent.dt"));
    // A missing file makes the load return false and leaves the index at English. It also writes
    // exactly one events log line, which ends with the message and the path.
    EXPECT_FALSE(LoadTranslations(engine, missing));
    EXPECT_EQ(engine.translator.LanguageIndex(), 0);
    QStringList log = engine.events.Flush();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.first().endsWith(QStringLiteral("ERROR: Cannot find translation file:") + missing));

    // A first line that is not a number fails in the same way, with one "ERROR: " line in the log.
    EXPECT_FALSE(load(QStringLiteral("four\nEnglish\n"), QStringLiteral("de")));
    log = engine.events.Flush();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.first().contains(QStringLiteral("ERROR: ")));
}

TEST_F(GlobalTable, ShippedTableHasTheFourLanguagesAndTranslatesOurTexts)
{
    // The table shipped with the build is read from the directory named by this variable. Without
    // the variable, the test is skipped.
    const QString binary = qEnvironmentVariable("CORVANE_TEST_BINARY_DIR");
    if (binary.isEmpty())
        GTEST_SKIP() << "run through ctest";
    choose(QStringLiteral("de"));
    ASSERT_TRUE(LoadTranslations(engine, binary + QStringLiteral("/transl.dt")));
    // The shipped table must list exactly en, de, fr and es, in that order.
    EXPECT_EQ(LanguageCodes(engine.options.Snapshot()->Language.Translations),
              (QStringList{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("es")}));
    EXPECT_EQ(engine.Translate(QStringLiteral("Error loading options. Code: 1")),
              QStringLiteral("Fehler beim Laden der Optionen. Code: 1"));
}
