// The product's contact and link values read at start-up: each one kept by its name, whichever
// spelling of the product key the installer used; a missing value is empty.
#include "core/LumivaultApp.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

namespace {

TEST(ProductSettings, StartUpReadsEveryContactValueByName)
{
    const QByteArray old = qgetenv("LUMIVAULT_REGISTRY_DIR");
    qputenv("LUMIVAULT_REGISTRY_DIR", testsupport::FreshWorkFolder().toLocal8Bit());
    ASSERT_TRUE(platform::ProductSettings::SetValue("HomePage", QStringLiteral("https://lumivault.example")));
    ASSERT_TRUE(platform::ProductSettings::SetValue("Tel3Val", QStringLiteral("+1 555 0100")));
    // Written under the other spelling of the key: the same key, as names ignore case.
    ASSERT_TRUE(platform::Registry::SetString(platform::Hive::LocalMachine, QString::fromLatin1(platform::kProductKeyAlternate),
                                              QStringLiteral("Version"), QStringLiteral("9.0.0.4")));
    ASSERT_TRUE(platform::ProductSettings::SetValue("KBText", QString()));

    theApp.m_productSettings.clear();
    theApp.ReadProductSettings();
    qputenv("LUMIVAULT_REGISTRY_DIR", old);

    EXPECT_EQ(theApp.m_productSettings.size(), qsizetype(std::size(platform::kStartupSettings)));
    EXPECT_EQ(theApp.m_productSettings.value(QStringLiteral("HomePage")), QStringLiteral("https://lumivault.example"));
    EXPECT_EQ(theApp.m_productSettings.value(QStringLiteral("Tel3Val")), QStringLiteral("+1 555 0100"));
    EXPECT_EQ(theApp.m_productSettings.value(QStringLiteral("Version")), QStringLiteral("9.0.0.4"));
    EXPECT_TRUE(theApp.m_productSettings.contains(QStringLiteral("KBText")));
    EXPECT_TRUE(theApp.m_productSettings.value(QStringLiteral("KBText")).isEmpty());
    EXPECT_TRUE(theApp.m_productSettings.contains(QStringLiteral("Messenger")));
    EXPECT_TRUE(theApp.m_productSettings.value(QStringLiteral("Messenger")).isEmpty());
}

} // namespace
