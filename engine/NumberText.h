#pragma once
// Text of FLOAT and DOUBLE row values: the shortest digits that read back as the same value of
// the column's own type (a FLOAT as the same float), laid out in the server's notation: plain
// digits while the decimal point lies within the places the server writes without an exponent,
// else d.ddde[-]x. Never fewer digits than the value needs, so a script loads back the value held.

#include <QString>

namespace numbertext {

QString DoubleText(double value);
QString FloatText(float value);

} // namespace numbertext
