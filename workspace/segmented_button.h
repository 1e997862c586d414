// A row of mutually exclusive text buttons bound to a string variable: the segment whose text
// equals the variable's value is shown selected, a click stores its text in the variable and then
// calls the command with it. Setting the variable from code selects the matching segment (none
// when no segment has that text) without calling the command. Interface thread only.
#pragma once

#include "workspace/variable.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QPushButton;
class QHBoxLayout;

namespace orv {

class SegmentedButton : public QWidget {
public:
    using Command = std::function<void(const QString&)>;

    // variable must outlive the widget or be destroyed before anything sets it again.
    SegmentedButton(QWidget* parent, StringVar& variable, const QStringList& values, Command command = {});

    // Replaces the segments (the toolkit's configure(values=...)); the selection follows the
    // variable's current value.
    void set_values(const QStringList& values);
    const QStringList& values() const { return values_; }
    // The text of the selected segment, or empty when none is selected.
    QString selected() const;
    // The segment showing value, or nullptr.
    QPushButton* segment(const QString& value) const;

    Command command;

private:
    void rebuild();
    void show_selection(const QString& value);
    void segment_clicked(const QString& value);

    StringVar& variable_;
    QStringList values_;
    std::vector<QPushButton*> segments_;
    QHBoxLayout* row_;
};

}  // namespace orv
