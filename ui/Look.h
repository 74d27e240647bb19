#pragma once
// The program's look shared by its dialogs and windows: white faces, the accent blue, the flat
// buttons, sizes from font metrics and the pictures of res/ rendered crisp at any scale.

#include <QColor>
#include <QDialog>
#include <QPixmap>
#include <QPushButton>
#include <QString>

class QButtonGroup;

namespace look {

inline const QColor kAccent(2, 121, 255);
inline const QColor kDarkBlue(43, 83, 154);
inline const QColor kFrameBlue(51, 153, 255);
inline const QColor kAlternateRow(197, 213, 244);
inline const QColor kRibbonGrey(241, 241, 241);

// A picture of res/ (an SVG name without extension) at size logical pixels, drawn for the
// screen's device pixel ratio.
QPixmap Picture(const QString& name, int width, int height = -1);

// Dialog units of the dialog templates converted with the widget's font.
int DluX(const QWidget* w, int dlu);
int DluY(const QWidget* w, int dlu);

enum class ButtonKind { Filled, Plain };
void StyleButton(QPushButton* button, ButtonKind kind);

// A horizontal one-pixel rule, the separator line of the dialogs.
QWidget* MakeRule(QWidget* parent);

// Tab and Shift+Tab enter the group on its checked button (the first enabled one while none is
// checked); the arrow keys move within it.
void TabIntoCheckedButton(QButtonGroup* group);

} // namespace look

// The base of the program's dialogs: white; Enter presses the focused button, else the default
// button; Escape presses the escape button, else closes the dialog as the window manager's close
// does (IDCANCEL).
class CProgramDialog : public QDialog {
    Q_OBJECT
public:
    explicit CProgramDialog(QWidget* parent = nullptr);

    // The window manager's close answers IDCANCEL.
    void reject() override;
    void SetDefaultButton(QPushButton* button) { m_pDefaultButton = button; }
    void SetEscapeButton(QPushButton* button) { m_pEscapeButton = button; }
    QPushButton* DefaultButton() const { return m_pDefaultButton; }
    QPushButton* EscapeButton() const { return m_pEscapeButton; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The dialog opens with the focus on its default button, unless a field holds it.
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* m_pDefaultButton = nullptr;
    QPushButton* m_pEscapeButton = nullptr;
};
