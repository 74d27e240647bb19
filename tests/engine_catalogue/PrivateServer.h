#pragma once
// Options for a private MariaDB server of these tests.

#include "tests/support/Fixtures.h"

#include <QStringList>

// A starting server deletes every "#sql" file of its temporary folder, so servers that share
// /tmp remove each other's temporary tables while they install. Each gets a folder of its own.
inline QStringList PrivateServerOptions()
{
    return {QStringLiteral("--tmpdir=") + testsupport::FreshWorkFolder(QStringLiteral("tmp"))};
}
