// The Swahili half of the translation table: every key has its own Swahili,
// the texts the screens were given are there word for word, and the same
// thing is said the same way in its different spellings.
#include <gtest/gtest.h>

#include <QHash>
#include <QSet>
#include <QString>
#include <ostream>

#include "app/services/lang.h"

using namespace norix;

namespace {

// Names of payment services, tax and code abbreviations and the currency
// pattern read the same in both languages.
const QSet<QString>& sameInBothLanguages() {
    static const QSet<QString> keys = {QStringLiteral("TIN"),
                                       QStringLiteral(":v1 x:v2 = TSh :v3"),
                                       QStringLiteral("Airtel Money"),
                                       QStringLiteral("HaloPesa"),
                                       QStringLiteral("M-Pesa"),
                                       QStringLiteral("SKU: :v1"),
                                       QStringLiteral("TIN :v1   VRN :v2"),
                                       QStringLiteral("TIN: :v1"),
                                       QStringLiteral("TSh :v1"),
                                       QStringLiteral("Tigo Pesa"),
                                       QStringLiteral("VRN: :v1"),
                                       QStringLiteral("WhatsApp"),
                                       QStringLiteral("VAT"),
                                       QStringLiteral("Lipa Namba"),
                                       QStringLiteral("Port"),
                                       QStringLiteral("PIN")};
    return keys;
}

QHash<QString, QString> table() {
    QHash<QString, QString> t;
    for (int i = 0; i < translationTableSize(); ++i) {
        const auto [en, sw] = translationTableEntry(i);
        t.insert(en, sw);
    }
    return t;
}

TEST(TranslationTable, EveryKeyHasItsOwnSwahiliButTheNamedSixteen) {
    const auto t = table();
    int same = 0;
    for (auto it = t.cbegin(); it != t.cend(); ++it) {
        const QString& en = it.key();
        const QString& sw = it.value();
        EXPECT_FALSE(sw.trimmed().isEmpty()) << en.toStdString();
        if (sameInBothLanguages().contains(en)) {
            ++same;
            EXPECT_EQ(sw, en) << en.toStdString();
        } else {
            EXPECT_NE(sw, en) << "still English: " << en.toStdString();
        }
    }
    EXPECT_EQ(same, 16);
}

// A question stays a question, a label keeps its colon and a text that trails
// off keeps its dots, so the screens that put a value after a label or wait
// on "..." read right in Swahili too.
TEST(TranslationTable, SwahiliEndsWithTheSamePunctuationAsItsKey) {
    const auto t = table();
    for (auto it = t.cbegin(); it != t.cend(); ++it) {
        const QString& en = it.key();
        const QString& sw = it.value();
        for (const QString& end : {QStringLiteral("?"), QStringLiteral(":"), QStringLiteral("..."),
                                   QStringLiteral("…"), QStringLiteral("!"), QStringLiteral(".")})
            if (en.endsWith(end)) {
                EXPECT_TRUE(sw.endsWith(end)) << en.toStdString();
            }
        EXPECT_EQ(sw.trimmed(), sw) << en.toStdString();
        EXPECT_EQ(sw.count(QLatin1Char('\n')), en.count(QLatin1Char('\n'))) << en.toStdString();
    }
}

// "Cart" and "CART", "Discount" and "Discount:" are one word on two controls:
// Swahili spells them alike too.
TEST(TranslationTable, OneWordReadsAlikeInCapitalsAndBeforeAColon) {
    const auto t = table();
    int capitals = 0;
    int colons = 0;
    for (auto it = t.cbegin(); it != t.cend(); ++it) {
        const QString& en = it.key();
        const QString& sw = it.value();
        if (en.endsWith(u':')) {
            const QString bare = en.chopped(1);
            if (t.contains(bare)) {
                ++colons;
                EXPECT_EQ(sw, t.value(bare) + u':') << en.toStdString();
            }
        }
        if (en == en.toUpper() && en != en.toLower()) {
            // The permission action "PAY" is the payment, a noun, not the
            // button's verb "Pay".
            if (en == QStringLiteral("PAY")) continue;
            for (auto other = t.cbegin(); other != t.cend(); ++other) {
                if (other.key() == en || other.key().toUpper() != en) continue;
                ++capitals;
                EXPECT_EQ(sw, other.value().toUpper()) << en.toStdString();
            }
        }
    }
    EXPECT_GE(capitals, 8);
    EXPECT_GE(colons, 5);
}

struct Given {
    const char* en;
    const char* sw;
};

void PrintTo(const Given& g, std::ostream* os) {
    *os << g.en;
}

class GivenSwahili : public ::testing::TestWithParam<Given> {};

TEST_P(GivenSwahili, IsInTheTableWordForWord) {
    const Given& g = GetParam();
    const QString en = QString::fromUtf8(g.en);
    const auto t = table();
    ASSERT_TRUE(t.contains(en)) << g.en;
    EXPECT_EQ(t.value(en), QString::fromUtf8(g.sw));
    EXPECT_EQ(trIn(QStringLiteral("sw"), en), QString::fromUtf8(g.sw));
}

// Texts whose Swahili the screens were given, from every area: the sign-in
// and shell, the offline queues, the till, the receipt, the back office.
INSTANTIATE_TEST_SUITE_P(
    Screens, GivenSwahili,
    ::testing::Values(Given{"Save draft", "Hifadhi rasimu"}, Given{"Notifications", "Arifa"},
                      Given{"Nothing needs you right now.", "Hakuna kinachokusubiri sasa."},
                      Given{"Welcome", "Karibu"}, Given{"Got it", "Nimeelewa"},
                      Given{"Sync Now", "Sawazisha Sasa"},
                      Given{"Sales waiting to upload", "Mauzo yanayosubiri kutumwa"},
                      Given{"Barcode", "Msimbo pau"}, Given{"Tel: :v1", "Simu: :v1"},
                      Given{"Receipt no", "Namba ya risiti"}, Given{"cash", "pesa taslimu"},
                      Given{"Record Purchase", "Weka Manunuzi"},
                      Given{"Offline access and security", "Ufikiaji bila intaneti na usalama"},
                      Given{"Text and icon size", "Ukubwa wa maandishi na ikoni"},
                      Given{"Quotations", "Nukuu za Bei"}, Given{"To safe", "Kwenye kasha"},
                      Given{"Low Stock", "Bidhaa Zinazoisha"}, Given{"Help & support", "Msaada"},
                      Given{"Retry :v1 receipt:v2?", "Jaribu tena risiti :v1?"},
                      Given{"Added :v1 to cart", ":v1 imewekwa kikapuni"},
                      Given{"Owes :v1 · limit :v2 · can still take :v3",
                            "Anadaiwa :v1 · kikomo :v2 · bado anaweza kuchukua :v3"},
                      Given{"No product matches \":v1\"", "Hakuna bidhaa inayolingana na \":v1\""},
                      Given{"Pages are sent to :provider only to read this document.",
                            "Kurasa zinatumwa kwa :provider kwa ajili ya kusoma waraka huu tu."}));

}  // namespace
