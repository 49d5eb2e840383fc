/*
 * Rewrites untrusted text in one pass over its UTF-16 units. The summary and the body share that
 * pass and differ in two choices: whether line breaks survive and whether markup is escaped.
 */
#include "notify/notification_text.h"

#include "scan/foreign_text.h"

namespace trellion::notify {
namespace {

constexpr QChar Replacement{0xFFFD};

enum class Lines
{
    Join,
    Keep
};

QString cleaned(const QString& text, Lines lines, bool escapeMarkup)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A valid pair is copied whole and its second half skipped, so the next branch meets only
        // halves without a partner.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            out += text.at(i);
            out += text.at(++i);
        } else if (QChar::isSurrogate(c)) {
            out += Replacement;
        } else if (c == u'\n' || c == u'\t' || c == u'\r') {
            // With Keep, a carriage return adds nothing, so "a\r\nb" becomes "a\nb"; with Join,
            // both characters become spaces.
            if (c == u'\n' && lines == Lines::Keep) {
                out += QChar(u'\n');
            } else if (c != u'\r' || lines == Lines::Join) {
                out += QChar(u' ');
            }
        } else if (scan::isControlCode(c)) {
            out += Replacement;
        } else if (escapeMarkup && c == u'&') {
            // Only input characters are tested, so the ampersand of an entity written here is not
            // escaped again.
            out += QStringLiteral("&amp;");
        } else if (escapeMarkup && c == u'<') {
            out += QStringLiteral("&lt;");
        } else if (escapeMarkup && c == u'>') {
            out += QStringLiteral("&gt;");
        } else {
            out += QChar(c);
        }
    }
    return out;
}

} // namespace

QString plainSummary(const QString& text)
{
    return cleaned(text, Lines::Join, false);
}

QString escapedBody(const QString& text)
{
    return cleaned(text, Lines::Keep, true);
}

} // namespace trellion::notify
