#pragma once

#include <QString>

namespace Nortavex
{

// An infrared code as Pronto hexadecimal text: an even and an odd form (protocols with a toggle
// bit alternate them) and a repeat count. Serialized as JSON {"odd","even","repeats"}, which is
// also the form exchanged with the infrared code database.
class CCFValue
{
public:
    CCFValue();

    QString serialize() const;
    // False, and nothing changed, for text that is not a serialized value.
    bool deserialize(const QString& text);

    // raw: the stored text exactly. Otherwise a sendable form: normalized, and when the asked form
    // is empty, the other form (senders that alternate or prefer one form still send something).
    QString evenCCF(bool raw) const;
    QString oddCCF(bool raw) const;
    void setEvenCCF(const QString& ccf) { m_even = ccf; }
    void setOddCCF(const QString& ccf) { m_odd = ccf; }
    int repeats() const { return m_repeats; }
    void setRepeats(int repeats);

    // Brings both stored forms to upper-case four-digit words separated by one space. Idempotent;
    // an empty form stays empty.
    void normalize();

    static QString normalized(const QString& ccf);

private:
    QString m_even;
    QString m_odd;
    int m_repeats = 0;
};

} // namespace Nortavex
