/*
 * Reproduces how a client splits a script, in one pass of a five-state machine over its bytes:
 * code, hint, quoted text, line comment and comment. The Reading flags decide which comments count
 * as code and where a backslash escapes; EveryReading and ClientsReadings supply them. SplitAs
 * stops at the first backslash the client would act on, so the spans it gathers reach only that
 * far.
 */
#include "engine/ClientReading.h"

#include <algorithm>

namespace clientread {

QList<Reading> EveryReading()
{
    QList<Reading> readings;
    // Bit k of choices sets the k-th field in declaration order, so choices 5 turns on
    // hintsAreCode and mariaDbCommentsAreCode and leaves the rest off; the 32 values give each
    // combination once.
    for (unsigned choices = 0; choices < 32; ++choices)
        readings.append({bool(choices & 1), bool(choices & 2), bool(choices & 4), bool(choices & 8), bool(choices & 16)});
    return readings;
}

QList<Reading> ClientsReadings(bool backslashEscapes, bool ansiQuotes)
{
    // A backslash escapes in "..." only when the mode takes escapes at all and ANSI_QUOTES does
    // not make "..." a name.
    const bool inDouble = backslashEscapes && !ansiQuotes;
    // The mysql client and the mariadb client; --binary-mode splits alike but for a backslash
    // before a line break in a string, which SplitAs marks for every reading.
    return {{true, false, false, backslashEscapes, inDouble}, {false, false, true, backslashEscapes, inDouble}};
}

bool Split::InComment(qsizetype at) const
{
    // Spans are half-open: a comment {2, 6} holds offsets 2 to 5.
    return std::any_of(comments.cbegin(), comments.cend(), [&](const auto& c) { return c.first <= at && at < c.second; });
}

Split SplitAs(QByteArrayView text, const Reading& reading, bool spans)
{
    enum class State { Code, Hint, Quoted, LineComment, Comment };
    Split split;
    State state = State::Code;
    char quote = 0;
    qsizetype opened = 0;
    const auto close = [&](qsizetype end) {
        if (spans)
            split.comments.append({opened, end});
        state = State::Code;
    };
    const qsizetype n = text.size();
    // Past the end the lookahead yields a NUL byte, so the tests of i + 1 to i + 3 never read
    // outside text.
    const auto at = [&](qsizetype i) { return i < n ? text[i] : '\0'; };
    // "#", or "--" before a blank of the client's or the line's end, begins a comment to the line's end.
    const auto lineComment = [&](qsizetype i) {
        const char c = text[i];
        return c == '#' || (c == '-' && at(i + 1) == '-' && (i + 2 >= n || QByteArrayView(" \t\n\v\f\r").contains(at(i + 2))));
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if ((state == State::Code || state == State::Hint) && c == '\\') {
            if (at(i + 1) != 'N') {
                split.command = i;
                return split;
            }
            ++i;
            continue;
        }
        // Inside a hint the mysql client opens no comment at "#" or "-- ": a command after them runs.
        if (state == State::Code && lineComment(i)) {
            state = State::LineComment;
            opened = i;
            continue;
        }
        switch (state) {
        case State::Code:
            if (c == '\'' || c == '"' || c == '`') {
                state = State::Quoted;
                quote = c;
                opened = i;
            } else if (c == '/' && at(i + 1) == '*') {
                const char kind = at(i + 2);
                const bool hint = kind == '+' && reading.hintsAreCode;
                const bool code = kind == '!' || hint
                    || ((kind == 'M' || kind == 'm') && at(i + 3) == '!' && reading.mariaDbCommentsAreCode);
                // An executable comment's text is code, up to its "*/" outside quotes.
                if (!code)
                    state = State::Comment;
                else if (hint && !reading.hintQuotesOpen)
                    state = State::Hint;
                opened = i;
                ++i;
            }
            break;
        case State::Hint:
            if (c == '\n') {
                close(i);
            } else if (c == '*' && at(i + 1) == '/') {
                close(i + 2);
                ++i;
            }
            break;
        case State::Quoted:
            if (c == '\\' && ((quote == '\'' && reading.escapesInSingle) || (quote == '"' && reading.escapesInDouble))) {
                // The split ends here; lineBreakEscaped tells this offset apart from a backslash
                // command.
                if (at(i + 1) == '\n') {
                    split.command = i;
                    split.lineBreakEscaped = true;
                    return split;
                }
                ++i;
            } else if (c == quote && at(i + 1) == quote) {
                ++i;
            } else if (c == quote) {
                state = State::Code;
                if (spans)
                    split.quotes.append({opened, i + 1});
            }
            break;
        case State::LineComment:
            if (c == '\n')
                close(i);
            break;
        case State::Comment:
            if (c == '*' && at(i + 1) == '/') {
                close(i + 2);
                ++i;
            }
            break;
        }
    }
    // An unclosed comment or hint runs to the text's end, but an unclosed quote leaves no span in
    // quotes.
    if (state == State::Hint || state == State::LineComment || state == State::Comment)
        close(n);
    return split;
}

} // namespace clientread
