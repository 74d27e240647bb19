#pragma once
// The sizes the script writer keeps its statements and values to. The program writes with the
// ones below; tests put smaller ones in force, so that a value of a few megabytes takes the same
// roads (a statement past the usual packet, a row written in pieces, a value no server holds) as
// a value of a gigabyte does with these.

#include <QtGlobal>

struct ScriptLimits {
    // A statement longer than this does not pass the packet limit of a server whose default is
    // raised to 64 MiB; the script says so after it.
    qint64 statementBytes = 64 * 1024 * 1024;
    // The largest max_allowed_packet a server takes: no statement, and no value, may be longer.
    qint64 largestPacketBytes = 1024 * 1024 * 1024;
    // A value written in pieces goes at most this many literal bytes a statement, so that each
    // statement stays well within a packet the value itself needs. The writer hands the file a
    // MiB of a statement at a time and keeps 2 MiB of room below this bound, which therefore
    // holds from 3 MiB up.
    qint64 pieceBytes = 256 * 1024 * 1024;
};

// The limits in force. Only tests change them, before a save and never during one.
ScriptLimits& ScriptWriterLimits();
