#pragma once
// The product settings of the program's registry key: every key name and its default in one place.

#include <QString>

namespace platform {

inline constexpr const char* kProductKey = "SOFTWARE\\WOW6432Node\\Corvane Data Recovery\\Lumivault";
inline constexpr const char* kProductKeyAlternate = "SOFTWARE\\Wow6432Node\\Corvane Data Recovery\\Lumivault";

inline constexpr const char* kSettingCheckUpdate = "CheckUpdate";
inline constexpr const char* kSettingExeName = "ExeName";
inline constexpr const char* kSettingVersion = "Version";
inline constexpr const char* kSettingPath = "Path";
inline constexpr const char* kSettingSupportUrl = "SupTick";
inline constexpr const char* kSettingKnowledgebaseUrl = "KB";
inline constexpr const char* kSettingKnowMoreUrl = "KnowMore";
inline constexpr const char* kSettingUpdateUrl = "Update";
inline constexpr const char* kSettingWhatsNewUrl = "WhatsNew";
inline constexpr const char* kSettingSupportLink = "SupLink";
// Our own: the update server's base address (https://host[:port]), under which "/upgrade/" lies.
inline constexpr const char* kSettingUpdateServer = "UpdateServer";
// Our own: an address Help Topics opens in place of the help page installed beside the program.
inline constexpr const char* kSettingHelpUrl = "HelpTopics";
// Our own: the code page that stands for Windows' ANSI code page (default UTF-8).
inline constexpr const char* kSettingAnsiCodePage = "AnsiCodePage";

// The contact and link values read once at start-up, in this order; no window of this version
// shows them.
inline constexpr const char* kStartupSettings[] = {
    "HomePage", "HomePageText", "EmailSup", "EmailSupText", "Sales", "SalesText",
    "Tel1Val", "Tel1", "Tel2Val", "Tel2", "Tel3Val", "Tel3", "Tel4Val", "Tel4", "Tel5Val", "Tel5", "Tel6Val", "Tel6",
    "MessengerVal", "Messenger", "KB", "KBText", "Version"};

class ProductSettings {
public:
    // The value from the product key under HKEY_LOCAL_MACHINE; empty when it is not set.
    static QString Value(const char* name);
    static bool SetValue(const char* name, const QString& value);
};

} // namespace platform
