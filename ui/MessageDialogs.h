#pragma once
// The program's message dialogs and its Yes/No question box. Each takes its text from theApp as
// its caller set it just before; each closes only through its buttons.

#include "ui/Look.h"

#include <QString>

#include <QScrollArea>

class QLabel;

// The text of a message dialog: a label that wraps, in a scroll area without a frame. The area is
// as tall as the text up to the height the dialog leaves it on the screen; past that the text
// scrolls, by the wheel, the scroll bar and the keys (arrows, Page Up and Down, Home and End with
// or without Ctrl), once a click or Tab has put the focus on it. A word longer than a line scrolls
// sideways.
class CDialogText : public QScrollArea {
    Q_OBJECT
public:
    CDialogText(const QString& text, QWidget* parent);
    QLabel* Label() const { return m_pLabel; }
    // The width of the text and the highest the area may grow; its size hint follows them.
    void SetBounds(int textWidth, int maxHeight);
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* m_pLabel = nullptr;
    int m_nTextWidth = 0;
    int m_nMaxHeight = 0;
};

// A picture on the left, the text beside it, a rule and the buttons at the bottom right. However
// long the text, the dialog fits the screen it opens on: the text scrolls within it.
class CFamilyDialog : public CProgramDialog {
    Q_OBJECT
public:
    enum class Picture { Information, Warning, Error, Question, Stopped };
    CFamilyDialog(QWidget* parent, const QString& caption, const QString& text, Picture picture,
                  int widthDlu, int heightDlu);
    // Adds a button that closes the dialog with result; the first added is the rightmost.
    QPushButton* AddButton(const QString& text, int result);
    QString Text() const;
    CDialogText* TextArea() const { return m_pTextArea; }

    void setVisible(bool visible) override;

private:
    // Sizes the dialog and its text for the screen it opens on; the dialog's placement keeps it
    // within that screen.
    void FitScreen();
    class QHBoxLayout* m_pBody = nullptr;
    QLabel* m_pPicture = nullptr;
    CDialogText* m_pTextArea = nullptr;
    class QHBoxLayout* m_pButtons = nullptr;
    int m_nMinTextWidth = 0;
};

// The application's message box: theApp.m_strMessage; the error picture when the caption is
// "Error" in any letter case.
class UserMessage : public CFamilyDialog {
    Q_OBJECT
public:
    UserMessage(QWidget* parent, const QString& caption);
};

// theApp.m_strDialogText2; its OK answers IDCANCEL.
class CMessageDialog : public CFamilyDialog {
    Q_OBJECT
public:
    CMessageDialog(QWidget* parent, const QString& caption, Picture picture = Picture::Information);
};

// theApp.m_strDialogText; mode 0 "Instruction", 10 "Enter Connection Details", else "Repair Complete";
// the warning picture when the text names something the user must look at, else the information.
class CInstractionDlg : public CFamilyDialog {
    Q_OBJECT
public:
    CInstractionDlg(QWidget* parent, int mode, bool warning = false);
    static QString CaptionForMode(int mode);
};

// theApp.m_strDialogText under "Error"; OK answers 428.
class CMessageError : public CFamilyDialog {
    Q_OBJECT
public:
    explicit CMessageError(QWidget* parent);
};

// "File Already in Use": theApp.m_strMessage.
class CMessageIbda1 : public CFamilyDialog {
    Q_OBJECT
public:
    explicit CMessageIbda1(QWidget* parent);
};

// The notice about tables of the MySQL 3.x format.
class CVersionThreeMsg : public CFamilyDialog {
    Q_OBJECT
public:
    explicit CVersionThreeMsg(QWidget* parent);
    static QString NoticeText();
};

// theApp.m_strDialogText under "Lumivault"; OK answers 429.
class CMessage : public CFamilyDialog {
    Q_OBJECT
public:
    explicit CMessage(QWidget* parent);
};

// A failed connection: theApp.m_strMessage under title, with a "Know more" link to an article.
class CconnectionMsg : public CFamilyDialog {
    Q_OBJECT
public:
    CconnectionMsg(QWidget* parent, const QString& title, const QString& knowMoreUrl);
    // The product setting KnowMore, when present, wins over the address the caller gave.
    void OnKnowMore();
    QString m_strKnowMoreUrl;
};

// The Yes/No question: theApp.m_strDialogText under title; Yes answers IDOK, No IDCANCEL.
class CMyExitStopDialog : public CFamilyDialog {
    Q_OBJECT
public:
    CMyExitStopDialog(QWidget* parent, const QString& title);
};

// The program's texts of the string table that several windows share.
namespace strings {
inline const QString kProductName = QStringLiteral("Lumivault");
inline const QString kError = QStringLiteral("Error");
inline const QString kProcessing = QStringLiteral("Processing");
// The program's own version, shown where the product settings name none.
inline const QString kProductVersion = QStringLiteral("9.0.0.4");
inline const QString kLogHeader = QStringLiteral("Lumivault v") + kProductVersion + QStringLiteral("... Repairs Corrupted MySQL database... Log Report");
inline const QString kReady = QStringLiteral("Ready");
inline const QString kFind = QStringLiteral("Find");
inline const QString kFindNext = QStringLiteral("Find Next");
inline const QString kSearchCompleted = QStringLiteral("Search Completed");
inline const QString kNoMatchFound = QStringLiteral("\nSearch completed. No matching record found.");
inline const QString kNoMoreMatchFound = QStringLiteral("\nSearch completed. No more matching record found.");
} // namespace strings
