// Test entry: a QCoreApplication exists (the GUI areas make their own widgets' application in
// their fixtures), so cross-thread messages have a GUI thread to go to.
#include <QCoreApplication>

#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::RemoveWorkFoldersOfPassedTests();
    return RUN_ALL_TESTS();
}
