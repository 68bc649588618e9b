/*
 * Works out the business's wall-clock reading from the current UTC instant, makes the texts shown
 * from it, and keeps the floating clock's preferences. WallClock::local shifts the instant from
 * the replaceable now by the offset of the user's zone; timeParts and dateLine then read the
 * fields of such a value, and shortDate shortens a line that dateLine made. The floating clock's
 * state is shared by the whole process and holds defaults until load has read the store. Its
 * setters change memory first and then write the store.
 */
#include "app/services/clocks.h"

#include <QStringList>
#include <QTimeZone>
#include <cmath>

#include "app/services/amounts.h"
#include "app/services/lang.h"
#include "app/services/preferences.h"
#include "app/services/session.h"

namespace norix {

namespace {
const QString kFloatKey = QStringLiteral("clock_float");
const QString kMiniKey = QStringLiteral("clock_float_mini");
const QString kPosKey = QStringLiteral("clock_float_pos");

QDateTime utcNow() {
    return QDateTime::currentDateTimeUtc();
}
}  // namespace

std::function<QDateTime()> WallClock::now = utcNow;

int WallClock::offsetFor(const QString& zone) {
    if (zone == QLatin1String("Africa/Kigali") || zone == QLatin1String("Africa/Lusaka"))
        return 2 * 3600;
    return 3 * 3600;
}

QString WallClock::zone() {
    const QString z = toText(Session::user().value(), "timezone");
    return z.isEmpty() ? QStringLiteral("Africa/Dar_es_Salaam") : z;
}

QDateTime WallClock::local() {
    // Converting to UTC first makes the result independent of the zone in which now gives its
    // instant. With a 3 h offset, 22:30 UTC reads 01:30 on the next day, so the date moves too.
    QDateTime t = now().toUTC().addSecs(offsetFor(zone()));
    // The shifted value stays marked as UTC so that reading its fields converts nothing further.
    // It is no longer the true instant and must not be compared with real timestamps.
    t.setTimeZone(QTimeZone::utc());
    return t;
}

bool WallClock::uses24h() {
    return isTrue(Session::user().value(), "clock_24h");
}

TimeParts WallClock::timeParts(const QDateTime& t, bool h24) {
    const int h = t.time().hour();
    const QString minutes = QStringLiteral("%1").arg(t.time().minute(), 2, 10, QLatin1Char('0'));
    const QString seconds = QStringLiteral("%1").arg(t.time().second(), 2, 10, QLatin1Char('0'));
    if (h24)
        return {QString(), QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')) + ':' + minutes,
                seconds};
    // Hours 0 and 12 both show as 12, and 13 becomes 1; the suffix below tells midnight (AM) from
    // noon (PM). This hour has no leading zero, unlike the 24-hour form.
    const int h12 = h % 12 == 0 ? 12 : h % 12;
    return {h > 11 ? QStringLiteral("PM") : QStringLiteral("AM"),
            QString::number(h12) + ':' + minutes, seconds};
}

QString WallClock::dateLine(const QDateTime& t, const QString& language) {
    static const QStringList enDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                       "Friday", "Saturday", "Sunday"};
    static const QStringList swDays = {"Jumatatu", "Jumanne",  "Jumatano", "Alhamisi",
                                       "Ijumaa",   "Jumamosi", "Jumapili"};
    static const QStringList enMonths = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
    static const QStringList swMonths = {"Januari",  "Februari", "Machi",   "Aprili",
                                         "Mei",      "Juni",     "Julai",   "Agosti",
                                         "Septemba", "Oktoba",   "Novemba", "Desemba"};
    const bool sw = language == QLatin1String("sw");
    const QDate d = t.date();
    // Qt numbers days from 1 (Monday) to 7 and months from 1, hence the two subtractions. An
    // invalid date gives 0 for both and so an index of -1, so t must be valid.
    return (sw ? swDays : enDays).at(d.dayOfWeek() - 1) + QStringLiteral(", ") +
           QString::number(d.day()) + ' ' + (sw ? swMonths : enMonths).at(d.month() - 1) + ' ' +
           QString::number(d.year());
}

// "Wednesday, 5 March 2025" becomes "Wed 5 Mar"; a line of fewer than three words comes back
// unchanged.
QString WallClock::shortDate(const QString& line) {
    const QStringList words = line.split(' ', Qt::SkipEmptyParts);
    if (words.size() < 3) return line;
    QString first = words[0];
    first.remove(',');
    return first.left(3) + ' ' + words[1] + ' ' + words[2].left(3);
}

QString WallClock::greeting(int hour) {
    if (hour < 12) return norix::tr(QStringLiteral("Good Morning!"));
    if (hour < 17) return norix::tr(QStringLiteral("Good Afternoon!"));
    return norix::tr(QStringLiteral("Good Evening!"));
}

void WallClock::resetForTests() {
    now = utcNow;
}

std::optional<std::pair<double, double>> FloatingClockPrefs::position;

Observable<bool>& FloatingClockPrefs::floating() {
    static Observable<bool> value(true);
    return value;
}

Observable<bool>& FloatingClockPrefs::mini() {
    static Observable<bool> value(false);
    return value;
}

QCoro::Task<> FloatingClockPrefs::load() {
    floating().set(Prefs::getBool(kFloatKey).value_or(true));
    mini().set(Prefs::getBool(kMiniKey).value_or(false));
    // Cleared first, so a missing or malformed stored text leaves no position instead of an
    // earlier one.
    position.reset();
    if (const auto text = Prefs::getString(kPosKey)) {
        const QStringList parts = text->split(',');
        if (parts.size() >= 2) {
            // readNumber refuses "nan", "inf" and anything else not finite.
            const auto x = readNumber(parts[0]);
            const auto y = readNumber(parts[1]);
            if (x && y && std::isfinite(*x) && std::isfinite(*y)) position = std::pair(*x, *y);
        }
    }
    co_return;
}

void FloatingClockPrefs::setFloating(bool on) {
    floating().set(on);
    Prefs::setBool(kFloatKey, on);
}

void FloatingClockPrefs::setMini(bool on) {
    mini().set(on);
    Prefs::setBool(kMiniKey, on);
}

void FloatingClockPrefs::savePosition(double x, double y) {
    position = std::pair(x, y);
    // QString::number writes a point as the decimal sign in every locale, so the comma can only be
    // the separator that load splits on. Memory keeps full precision, while the stored copy is
    // rounded to four decimals.
    Prefs::setString(kPosKey, QString::number(x, 'f', 4) + ',' + QString::number(y, 'f', 4));
}

void FloatingClockPrefs::resetForTests() {
    floating().set(true);
    mini().set(false);
    position.reset();
}

}  // namespace norix
