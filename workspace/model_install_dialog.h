// The window's dialog for putting the AI model in place. Opened by an upscale that finds no
// model, it says what is missing and where the file goes, and offers a download from the
// network's authors (or from an address of the user's own: a mirror, an organisation's copy) or a
// model file the user already has; while an install runs it shows the install's progress and a
// Cancel button. The dialog grows to show all of its text whenever what it shows changes.
//
// A view only: the panel (model_setup.cpp) decides what the choices do and runs the install on
// a worker thread; the dialog reports clicks and drops through the callbacks below. The panel
// shows it window-modal without a nested event loop, so the panel's timers and task queue go on
// while it is open. Esc and the window's close button count as Cancel: the dialog never closes
// itself. An http:// or https:// address dropped on the dialog, or pasted while the focus is on a
// button, goes into the address field; a dropped local file counts as chosen. From the keyboard,
// Tab goes through the address field and the buttons with the focus ring drawn around the focused
// one; Space, Enter or Return press a button, and Enter in the address field presses Download.
// Interface thread only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>

class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMimeData;
class QProgressBar;
class QPushButton;

namespace orv {

class ModelInstallDialog : public QDialog {
public:
    // Final texts, already translated and filled.
    struct Texts {
        QString title;
        QString message;  // what is missing and where the file goes; empty: no such line
        QString offer;    // the choices explained; empty: no choices (only progress and Cancel)
        QString source;   // where a download comes from
        QString address;  // what the field for the user's own address is for
        QString download;
        QString choose_file;
        QString cancel;
    };

    ModelInstallDialog(QWidget* parent, const Texts& texts);

    // The user's clicks; the panel sets them. cancel_clicked also stands for Esc and closing.
    std::function<void()> download_clicked;
    std::function<void()> choose_file_clicked;
    std::function<void()> cancel_clicked;
    // A local file dropped on the dialog while it offers its choices.
    std::function<void(const QString& file)> file_dropped;

    // The address of the user's own in the field, without surrounding blanks; empty: none.
    QString address() const;

    // The choices, with no install running (after a failed one); the keyboard focus goes back to
    // the choice that started the install.
    void show_choices();
    // An install runs: the choices are disabled, status and progress shown; percent below 0
    // shows a busy bar.
    void show_working(const QString& status, int percent);
    // Cancel was asked for: the button stays disabled until the install has ended.
    void show_cancelling(const QString& status);

    QPushButton* download_button() const { return download_; }
    QPushButton* choose_file_button() const { return choose_file_; }
    QPushButton* cancel_button() const { return cancel_; }
    QLabel* message_label() const { return message_; }
    QLabel* status_label() const { return status_; }
    QProgressBar* progress_bar() const { return progress_; }
    QLineEdit* address_field() const { return address_; }

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Grows the dialog to the height its text needs at its width: a top-level window does not
    // follow its word-wrapped labels by itself, and would squeeze them when more is shown.
    void fit_text();
    // Puts text in the address field when it is an http:// or https:// address.
    bool take_address(const QString& text);
    // What a drop on the dialog offers: an address, a local file, or nothing.
    bool dropped(const QMimeData* mime, QString* address, QString* file) const;

    bool offers_choices_ = false;
    QPointer<QWidget> chosen_;  // the choice that had the focus when the install started
    QLabel* message_ = nullptr;
    QLabel* offer_ = nullptr;
    QLabel* source_ = nullptr;
    QLabel* address_label_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* download_ = nullptr;
    QPushButton* choose_file_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace orv
