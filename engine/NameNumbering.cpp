/*
 * Gives out names that do not collide. One table maps each key (the name lowered, unless case
 * counts) to the name that took it, and a counter per plain key holds the next number to try. Keep
 * claims a name exactly as given; Take falls back to numbered forms.
 */
#include "engine/NameNumbering.h"

#include <utility>

NameNumbering::NameNumbering(QString separator, int firstNumber, Qt::CaseSensitivity cs)
    : m_separator(std::move(separator))
    , m_firstNumber(firstNumber)
    , m_cs(cs)
{
}

bool NameNumbering::Holds(const QString& name) const
{
    return m_taken.contains(Key(name));
}

QString NameNumbering::Holder(const QString& name) const
{
    return m_taken.value(Key(name));
}

bool NameNumbering::Keep(const QString& name)
{
    const QString key = Key(name);
    if (m_taken.contains(key))
        return false;
    m_taken.insert(key, name);
    return true;
}

QString NameNumbering::Take(const QString& name, const std::function<QString(const QString&)>& form, int* number)
{
    const QString plain = form ? form(name) : name;
    if (number)
        *number = 0;
    if (Keep(plain))
        return plain;
    // The counter is keyed by the formed plain name, so names that form alike share it. With "_"
    // and 2, taking "shop" three times yields "shop", "shop_2", "shop_3".
    int& next = m_next[Key(plain)];
    if (next < m_firstNumber)
        next = m_firstNumber;
    for (;; ++next) {
        const QString numbered = name + m_separator + QString::number(next);
        const QString candidate = form ? form(numbered) : numbered;
        if (Keep(candidate)) {
            if (number)
                *number = next;
            // The next numbered try starts past the number just taken, so n collisions cost about
            // n tries in total.
            ++next;
            return candidate;
        }
    }
}
