#pragma once
// Where the body of a CREATE TRIGGER statement ends. A server takes one statement, or one compound
// statement (BEGIN ... END, IF ... END IF, CASE, LOOP, WHILE, REPEAT, FOR ... END FOR), as a
// trigger's body and runs whatever follows it as statements of their own. Every writer of a
// recovered trigger (script or live server) keeps the text only up to the body's end.

#include <QStringView>
#include <QtGlobal>

namespace triggerbody {

// The length of statement up to the end of its trigger body (the body's last token, so trailing
// blanks and comments are not counted), or -1 when it has no body that ends: no FOR EACH ROW, a
// ";" before it, an empty body, a compound statement left open, a ";" inside an expression, or
// text that ends inside a quote or a comment.
// backslashEscapes: whether a backslash escapes the next character in quoted text, as it does
// unless the trigger's SQL mode holds NO_BACKSLASH_ESCAPES.
qsizetype StatementLength(QStringView statement, bool backslashEscapes);

} // namespace triggerbody
