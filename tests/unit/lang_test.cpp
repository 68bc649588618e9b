/*
 * Checks the translation table, the lookups that read it, and the switching of the language with
 * its stored choice and its callback. The table tests walk the rows by index, and the lookup tests
 * put a language straight into Lang's current value. The later tests go through Lang::load,
 * Lang::set and Lang::adopt, which also work with the preference file and Lang::onLocaleChanged.
 * Language, callback and preference store are shared by the whole program, so the fixture gives
 * each test its own file and resets the rest before and after.
 */
#include "app/services/lang.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <chrono>
#include <ostream>
#include <stdexcept>

#include "app/services/preferences.h"

using namespace norix;
using namespace std::chrono_literals;

namespace {

class LangTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without a real folder the test stops here, before the preferences are pointed at a path
        // inside it.
        ASSERT_TRUE(dir.isValid());
        Prefs::useFile(dir.filePath(QStringLiteral("preferences.ini")));
        Lang::resetForTests();
    }
    void TearDown() override {
        // The callbacks installed by tests hold references to local variables of those tests, so
        // none may stay behind when a test ends. The store is let go next, before dir is destroyed
        // with the fixture and deletes the folder.
        Lang::resetForTests();
        Prefs::reset();
    }

    // Sets the shared value directly and not through Lang::set, so there is no task to wait for.
    static void useLanguage(const char* code) { Lang::current().set(QString::fromLatin1(code)); }

    QTemporaryDir dir;
};

// Gives a set, so order and repeats do not count: a Swahili text may name :v2 before :v1 and still
// match its key.
QSet<QString> placeholders(const QString& text, const QRegularExpression& re) {
    QSet<QString> found;
    // captured() is the whole match, so ":v10" goes in as it stands and is not mistaken for ":v1".
    for (auto it = re.globalMatch(text); it.hasNext();) found.insert(it.next().captured());
    return found;
}

// ---- the table ------------------------------------------------------------

// The 1169 pairs of the first release, and the texts added since.
TEST_F(LangTest, TableHoldsAtLeast1169UniqueKeys) {
    ASSERT_GE(translationTableSize(), 1169);
    QSet<QString> keys;
    for (int i = 0; i < translationTableSize(); ++i) {
        const auto [en, sw] = translationTableEntry(i);
        EXPECT_FALSE(en.isEmpty()) << i;
        EXPECT_FALSE(sw.isEmpty()) << en.toStdString();
        // The set drops repeats, so its size equals the table's only when every English key is
        // unique. Of two rows with the same key, a lookup could give only one.
        keys.insert(en);
    }
    EXPECT_EQ(keys.size(), translationTableSize());
}

TEST_F(LangTest, SwahiliCarriesTheSamePlaceholdersAsItsKey) {
    const QRegularExpression numbered(QStringLiteral(":v\\d+"));
    // The word boundary keeps ":n" from matching the start of a longer word such as ":name".
    const QRegularExpression named(QStringLiteral(":(n|provider)\\b"));
    // In these the English fills a plural ending that Swahili has no place for.
    const QSet<QString> pluralRows = {QStringLiteral(":v1 day:v2 present"),
                                      QStringLiteral(":v1 · :v2 day:v3"),
                                      QStringLiteral("Retry :v1 receipt:v2?")};
    // These count rows, not placeholders. They also guard the test itself: if a pattern stopped
    // matching, both sides would be empty sets and every comparison would pass.
    int withNumbered = 0;
    int withNamed = 0;
    for (int i = 0; i < translationTableSize(); ++i) {
        const auto [en, sw] = translationTableEntry(i);
        const auto enNumbered = placeholders(en, numbered);
        if (!enNumbered.isEmpty()) ++withNumbered;
        if (!placeholders(en, named).isEmpty()) ++withNamed;
        EXPECT_EQ(placeholders(sw, named), placeholders(en, named)) << en.toStdString();
        if (pluralRows.contains(en)) {
            // Here Swahili has exactly one placeholder fewer: ":v1 day:v2 present" has two and its
            // translation one, and 1 + 1 = 2. Only the number is compared, not which one is left
            // out.
            EXPECT_EQ(placeholders(sw, numbered).size() + 1, enNumbered.size()) << en.toStdString();
        } else {
            EXPECT_EQ(placeholders(sw, numbered), enNumbered) << en.toStdString();
        }
    }
    // Exact counts, so adding or removing a row with placeholders means changing these numbers
    // too.
    EXPECT_EQ(withNumbered, 104);
    EXPECT_EQ(withNamed, 6);
}

TEST_F(LangTest, SameInBothLanguages) {
    useLanguage("sw");
    for (const char* key : {"TIN", ":v1 x:v2 = TSh :v3", "Airtel Money", "HaloPesa", "M-Pesa",
                            "SKU: :v1", "TIN :v1   VRN :v2", "TIN: :v1", "TSh :v1", "Tigo Pesa",
                            "VRN: :v1", "WhatsApp", "VAT", "Lipa Namba", "Port", "PIN"}) {
        const QString k = QString::fromUtf8(key);
        // tr gives back an unknown text unchanged, so the result alone cannot tell a row with
        // equal texts from a missing row. The table is therefore searched as well.
        bool present = false;
        for (int i = 0; i < translationTableSize() && !present; ++i)
            present = translationTableEntry(i).first == k;
        EXPECT_TRUE(present) << key;
        EXPECT_EQ(norix::tr(k), k) << key;
    }
}

TEST_F(LangTest, TheLineBreakKeyIsFoundWholeAndKeepsItsBreak) {
    const QString key = QStringLiteral("Nothing waiting.\nEvery sale has been uploaded.");
    int found = -1;
    for (int i = 0; i < translationTableSize(); ++i)
        if (translationTableEntry(i).first == key) found = i;
    // -1 means the key is not in the table. The lookup below would then just return the key, which
    // also holds one line break, and prove nothing.
    ASSERT_GE(found, 0);
    const QString sw = trIn(QStringLiteral("sw"), key);
    EXPECT_EQ(sw.count(QLatin1Char('\n')), 1);
    // Either half alone, or the two joined by a blank, is not the key.
    EXPECT_EQ(trIn(QStringLiteral("sw"),
                   QStringLiteral("Nothing waiting. Every sale has been uploaded.")),
              QStringLiteral("Nothing waiting. Every sale has been uploaded."));
    // A neighbouring key with no break translates as usual.
    EXPECT_EQ(
        trIn(QStringLiteral("sw"), QStringLiteral("Nothing waiting. Everything has been sent.")),
        QStringLiteral("Hakuna kinachosubiri. Kila kitu kimetumwa."));
}

// ---- tr and trIn ----------------------------------------------------------

struct TrCase {
    const char* language;
    const char* text;
    const char* expected;
};

// GoogleTest finds this through the type's namespace and uses it to show the parameter. Without it
// the struct would be printed as raw bytes.
void PrintTo(const TrCase& c, std::ostream* os) {
    *os << c.language << ": " << c.text;
}

class TrCases : public LangTest, public ::testing::WithParamInterface<TrCase> {};

TEST_P(TrCases, Translates) {
    const TrCase& c = GetParam();
    useLanguage(c.language);
    EXPECT_EQ(norix::tr(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected));
}

// The whole text is the key, with case and punctuation: "Save draft" is found, while "save draft"
// and "Save draft." come back unchanged. That is also how text from the user's data, such as a
// product name, passes through untouched.
INSTANTIATE_TEST_SUITE_P(
    Lang, TrCases,
    ::testing::Values(TrCase{"en", "Save draft", "Save draft"},      //
                      TrCase{"sw", "Save draft", "Hifadhi rasimu"},  //
                      TrCase{"sw", "Sukari ya Kilombero 1kg",
                             "Sukari ya Kilombero 1kg"},           // not a key
                      TrCase{"sw", "save draft", "save draft"},    // case counts
                      TrCase{"sw", "Save draft.", "Save draft."},  // a final stop counts
                      TrCase{"sw", "Sent", "Imetumwa"},            // vs "Sent."
                      TrCase{"sw", "Items:", "Bidhaa:"},   // trailing colon is part of the key
                      TrCase{"sw", "TSh :v1", "TSh :v1"},  //
                      TrCase{"sw", "", ""},                //
                      TrCase{"sw", "Unlock NORIX POS", "Fungua NORIX POS"},
                      TrCase{"sw", "NORIX Shop Manager POS", "NORIX Mfumo wa Mauzo"},
                      TrCase{"en", "NORIX Shop Manager POS", "NORIX Shop Manager POS"}));

TEST_F(LangTest, TrInIgnoresTheCurrentLanguage) {
    const QString key = QStringLiteral("Save draft");
    useLanguage("en");
    EXPECT_EQ(trIn(QStringLiteral("sw"), key), QStringLiteral("Hifadhi rasimu"));
    useLanguage("sw");
    EXPECT_EQ(trIn(QStringLiteral("en"), key), key);
    // Only the exact code "sw" selects Swahili. Other case, a trailing blank or an empty code
    // gives the key itself.
    for (const char* other : {"fr", "", "SW", "sw "})
        EXPECT_EQ(trIn(QString::fromLatin1(other), key), key) << other;
}

// ---- trf ------------------------------------------------------------------

TEST_F(LangTest, TrfPutsValuesWhereTheSwahiliWantsThem) {
    // The number in a placeholder picks the value, not its place in the sentence. The Swahili uses
    // :v2 first, so the values 3 and "Sukari" come out as "Likizo ya Sukari ya 3?".
    const QString key = QStringLiteral(":v1 :v2's leave?");
    useLanguage("en");
    EXPECT_EQ(trf(key, {3, QStringLiteral("Sukari")}), QStringLiteral("3 Sukari's leave?"));
    useLanguage("sw");
    EXPECT_EQ(trf(key, {3, QStringLiteral("Sukari")}), QStringLiteral("Likizo ya Sukari ya 3?"));
}

// The caller passes the ending "s" in both languages. The Swahili text has no :v2, so the second
// value is left unused without any trace.
TEST_F(LangTest, PluralEndingIsDroppedInSwahili) {
    const QString key = QStringLiteral(":v1 day:v2 present");
    useLanguage("en");
    EXPECT_EQ(trf(key, {3, "s"}), QStringLiteral("3 days present"));
    useLanguage("sw");
    EXPECT_EQ(trf(key, {3, "s"}), QStringLiteral("Siku 3 alihudhuria"));
}

struct TrfCase {
    const char* name;
    const char* text;
    // The first value fills :v1, the second :v2 and so on. Being variants, one list can mix
    // numbers, text and bools.
    QVariantList values;
    const char* expected;
};

void PrintTo(const TrfCase& c, std::ostream* os) {
    *os << c.name;
}

class TrfCases : public LangTest, public ::testing::WithParamInterface<TrfCase> {};

// No language is chosen, so these run in the English that the fixture's reset leaves, and the text
// is filled as written.
TEST_P(TrfCases, Fills) {
    const TrfCase& c = GetParam();
    EXPECT_EQ(trf(QString::fromUtf8(c.text), c.values), QString::fromUtf8(c.expected)) << c.name;
}

// The text is filled in one pass and inserted values are not looked at again: ":v1 / :v2" with
// ":v2" and "B" gives ":v2 / B", where replacing one after the other would give "B / B". A
// placeholder with no value stays visible, but an empty value removes it. The large integer is
// 2^53 + 1, which a double cannot hold, so whole numbers must not pass through one.
INSTANTIATE_TEST_SUITE_P(
    Lang, TrfCases,
    ::testing::Values(
        TrfCase{"fewer values", ":v1 to :v2", {QStringLiteral("Mon")}, "Mon to :v2"},
        TrfCase{"extra values", "Sale :v1", {1, 2, 3}, "Sale 1"},
        TrfCase{"repeated", ":v1 and :v1 again", {7}, "7 and 7 again"},
        TrfCase{"value holding a later placeholder",
                ":v1 / :v2",
                {QStringLiteral(":v2"), QStringLiteral("B")},
                ":v2 / B"},
        TrfCase{
            "value holding its own placeholder", "[:v1]", {QStringLiteral(":v1:v1")}, "[:v1:v1]"},
        TrfCase{"v1 not inside v10", ":v10 :v1", {QStringLiteral("a")}, ":v10 a"},
        TrfCase{"v10 filled as a whole",
                ":v10|:v1",
                {1, 2, 3, 4, 5, 6, 7, 8, 9, QStringLiteral("ten")},
                "ten|1"},
        TrfCase{"no number, zero, letters",
                ":v :v0 :vx :V1 v1",
                {QStringLiteral("X")},
                ":v :v0 :vx :V1 v1"},
        TrfCase{"digits right after", ":v1st", {2}, "2st"},
        TrfCase{"no values", "Cart #:v1", {}, "Cart #:v1"},
        TrfCase{"named placeholders untouched", ":n sent.", {5}, ":n sent."},
        TrfCase{"int", "[:v1]", {42}, "[42]"}, TrfCase{"negative int", "[:v1]", {-3}, "[-3]"},
        TrfCase{
            "large integer", "[:v1]", {QVariant(qint64(9007199254740993LL))}, "[9007199254740993]"},
        TrfCase{"fraction", "[:v1]", {2.5}, "[2.5]"},
        TrfCase{"whole double", "[:v1]", {3.0}, "[3]"},
        TrfCase{"small double", "[:v1]", {0.1}, "[0.1]"},
        TrfCase{"bools", ":v1/:v2", {true, false}, "true/false"},
        TrfCase{"empty value", "a:v1b", {QString()}, "ab"},
        TrfCase{"no value at all", "a:v1b", {QVariant()}, "ab"}),
    [](const auto& testCase) {
        // GoogleTest allows only letters, digits and underscores in test names, so "fewer values"
        // becomes "fewer_values". The row names must still differ after this change.
        QString n = QString::fromUtf8(testCase.param.name);
        n.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
        return n.toStdString();
    });

TEST_F(LangTest, TrfTranslatesTheTextButNotTheValues) {
    useLanguage("sw");
    // The value is itself a key in the table, yet it stays English. A caller who wants it in
    // Swahili must translate it first, as the next check does.
    EXPECT_EQ(trf(QStringLiteral("Error: :v1"), {QStringLiteral("Save draft")}),
              QStringLiteral("Hitilafu: Save draft"));
    EXPECT_EQ(
        trf(QStringLiteral("Error: :v1"), QStringList{norix::tr(QStringLiteral("Save draft"))}),
        QStringLiteral("Hitilafu: Hifadhi rasimu"));
    // The amounts arrive as finished text, so their commas are kept and trf does no number
    // formatting of its own here.
    EXPECT_EQ(trf(QStringLiteral("Owes :v1 · limit :v2 · can still take :v3"),
                  {"1,000", "5,000", "4,000"}),
              QStringLiteral("Anadaiwa 1,000 · kikomo 5,000 · bado anaweza kuchukua 4,000"));
}

// ---- the language and its preference ----------------------------------------

TEST_F(LangTest, StartsInEnglish) {
    EXPECT_EQ(Lang::current().value(), QStringLiteral("en"));
    EXPECT_FALSE(Lang::isSwahili());
}

TEST_F(LangTest, LoadReadsTheStoredChoice) {
    struct Case {
        // nullopt means the preference is missing, which is a different case from a stored empty
        // text.
        std::optional<const char*> stored;
        const char* expected;
    };
    // Each row starts in the language it does not expect: "fr" starts in Swahili, for instance,
    // and must end in English. A load that did nothing would fail every row.
    for (const Case& c : {Case{"sw", "sw"}, Case{"en", "en"}, Case{"fr", "en"}, Case{"", "en"},
                          Case{std::nullopt, "en"}}) {
        Lang::resetForTests();
        useLanguage(QByteArray(c.expected) == "sw" ? "en" : "sw");  // load must overwrite, not keep
        if (c.stored)
            ASSERT_TRUE(
                Prefs::setString(QStringLiteral("language"), QString::fromLatin1(*c.stored)));
        else
            ASSERT_TRUE(Prefs::remove(QStringLiteral("language")));
        QCoro::waitFor(Lang::load());
        EXPECT_EQ(Lang::current().value(), QString::fromLatin1(c.expected))
            << c.stored.value_or("(none)");
    }
}

TEST_F(LangTest, LoadWithAnUnusableStoreStaysEnglish) {
    // A folder where the file should be: the store cannot read it.
    const QString path = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(path));
    Prefs::useFile(path);
    // The load has to finish without throwing, since an exception would come out of waitFor and
    // fail the test.
    QCoro::waitFor(Lang::load());
    EXPECT_EQ(Lang::current().value(), QStringLiteral("en"));
}

TEST_F(LangTest, SetSwitchesStoresAndNotifiesOnlyOnChange) {
    // Counts notifications only. The total is 1 after the first switch, so subscribing does not
    // itself report the current value.
    int changes = 0;
    auto sub = Lang::current().subscribe([&](const QString&) { ++changes; });

    QCoro::waitFor(Lang::set(QStringLiteral("sw")));
    EXPECT_TRUE(Lang::isSwahili());
    EXPECT_EQ(Prefs::getString(QStringLiteral("language")), QStringLiteral("sw"));
    EXPECT_EQ(changes, 1);

    // The same language again must not notify, or everything that listens would do its work over
    // for nothing.
    QCoro::waitFor(Lang::set(QStringLiteral("sw")));
    EXPECT_EQ(changes, 1);

    // Any other code means English, and English is what is stored.
    QCoro::waitFor(Lang::set(QStringLiteral("fr")));
    EXPECT_EQ(Lang::current().value(), QStringLiteral("en"));
    EXPECT_EQ(Prefs::getString(QStringLiteral("language")), QStringLiteral("en"));
    EXPECT_EQ(changes, 2);
}

TEST_F(LangTest, SetStillSwitchesWhenTheStoreCannotWrite) {
    // The folder of the file is a plain file, so nothing can be written there.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    // Opening for writing creates the file. With a plain file of that name, the path below cannot
    // have "blocker" as its folder.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Prefs::useFile(dir.filePath(QStringLiteral("blocker/preferences.ini")));
    // Saving is the lesser part: the failed write must neither throw nor undo the switch, so the
    // user gets the chosen language at least until the program ends.
    QCoro::waitFor(Lang::set(QStringLiteral("sw")));
    EXPECT_TRUE(Lang::isSwahili());
    EXPECT_EQ(norix::tr(QStringLiteral("Save draft")), QStringLiteral("Hifadhi rasimu"));
}

TEST_F(LangTest, SetAwaitsTheInstalledCallbackWithTheLanguage) {
    QStringList sent;
    // The code is taken by value, so the coroutine owns its copy and can still read it after the
    // pause.
    Lang::onLocaleChanged = [&sent](QString code) -> QCoro::Task<> {
        // The pause makes the callback finish late. If Lang::set did not wait for it, the list
        // would still be empty when it is checked.
        co_await QCoro::sleepFor(20ms);
        sent.append(code);
    };
    QCoro::waitFor(Lang::set(QStringLiteral("sw")));
    EXPECT_EQ(sent, QStringList{QStringLiteral("sw")});
    // Sent again although nothing changed; an unknown code is sent as English.
    QCoro::waitFor(Lang::set(QStringLiteral("sw")));
    QCoro::waitFor(Lang::set(QStringLiteral("de")));
    EXPECT_EQ(sent,
              (QStringList{QStringLiteral("sw"), QStringLiteral("sw"), QStringLiteral("en")}));

    // With false as the second argument the callback is skipped, so the count stays at three. The
    // language was English after "de", so this call makes a real switch.
    QCoro::waitFor(Lang::set(QStringLiteral("sw"), false));
    EXPECT_EQ(sent.size(), 3);
    EXPECT_TRUE(Lang::isSwahili());
}

TEST_F(LangTest, SetIgnoresAFailingCallback) {
    int calls = 0;
    Lang::onLocaleChanged = [&calls](QString) -> QCoro::Task<> {
        ++calls;
        co_await QCoro::sleepFor(1ms);
        // Thrown after the pause, so the error reaches Lang::set through the task it is waiting on
        // and not from the call itself.
        throw std::runtime_error("no connection");
    };
    EXPECT_NO_THROW(QCoro::waitFor(Lang::set(QStringLiteral("sw"))));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(Lang::isSwahili());
    EXPECT_EQ(Prefs::getString(QStringLiteral("language")), QStringLiteral("sw"));

    // Failing before it even gives a task.
    Lang::onLocaleChanged = [](QString) -> QCoro::Task<> { throw std::runtime_error("broken"); };
    // This lambda has no co_await or co_return, so it is a plain function and throws at the call,
    // before there is a task to wait on. Lang::set must therefore guard the call as well as the
    // wait.
    EXPECT_NO_THROW(QCoro::waitFor(Lang::set(QStringLiteral("en"))));
    EXPECT_FALSE(Lang::isSwahili());
}

TEST_F(LangTest, SetWithoutACallbackJustSwitches) {
    // Depends on the fixture's reset having removed any callback from an earlier test.
    ASSERT_FALSE(Lang::onLocaleChanged);
    QCoro::waitFor(Lang::set(QStringLiteral("sw")));
    EXPECT_TRUE(Lang::isSwahili());
}

TEST_F(LangTest, AdoptTakesOnlyANewKnownLanguageAndNeverTellsTheServer) {
    // Stays at zero throughout: adopting a language switches and stores it but must not run the
    // callback, unlike Lang::set.
    int calls = 0;
    Lang::onLocaleChanged = [&calls](QString) -> QCoro::Task<> {
        ++calls;
        co_return;
    };

    QCoro::waitFor(Lang::adopt(QStringLiteral("sw")));
    EXPECT_TRUE(Lang::isSwahili());
    EXPECT_EQ(Prefs::getString(QStringLiteral("language")), QStringLiteral("sw"));
    EXPECT_EQ(calls, 0);

    // Already Swahili: nothing is stored, so a stored value that differs stays.
    ASSERT_TRUE(Prefs::setString(QStringLiteral("language"), QStringLiteral("en")));
    QCoro::waitFor(Lang::adopt(QStringLiteral("sw")));
    EXPECT_EQ(Prefs::getString(QStringLiteral("language")), QStringLiteral("en"));
    EXPECT_EQ(calls, 0);

    // Unlike Lang::set, where an unknown code means English, adopting one changes nothing: Swahili
    // stays current and the stored value is left alone.
    for (const char* other : {"fr", "", "SW", "english"}) {
        QCoro::waitFor(Lang::adopt(QString::fromLatin1(other)));
        EXPECT_TRUE(Lang::isSwahili()) << other;
    }
    EXPECT_EQ(Prefs::getString(QStringLiteral("language")), QStringLiteral("en"));

    // The stored value is already "en" here, but the current language is still Swahili. It is the
    // current one that decides, so the switch must take place.
    QCoro::waitFor(Lang::adopt(QStringLiteral("en")));
    EXPECT_FALSE(Lang::isSwahili());
    EXPECT_EQ(calls, 0);
}

}  // namespace
