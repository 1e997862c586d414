// A row of mutually exclusive text buttons bound to a string variable: the segment whose text
// equals the variable's value is shown selected, a click stores its text in the variable and then
// calls the command with it. Setting the variable from code selects the matching segment (none
// when no segment has that text) without calling the command. From the keyboard the row is one
// stop: the selected segment (the first when none is), whose arrow keys choose the neighbour and
// take the focus there, as in a group of radio buttons; Space and Enter press a segment, and so
// does an assistive technology's "press" (ChoiceButton). Interface thread only.
#pragma once

#include "workspace/variable.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QPushButton;
class QHBoxLayout;

namespace orv {

class ChoiceButton;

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
    // The segment the keyboard reaches the row at: the selected one, else the first (nullptr
    // without segments).
    QPushButton* tab_stop() const;

    Command command;

private:
    void rebuild();
    void show_selection(const QString& value);
    void segment_clicked(const QString& value);
    // The arrow keys on segment from: the neighbour step away (around the ends) is chosen and
    // takes the focus.
    void choose_neighbour(QPushButton* from, int step);

    StringVar& variable_;
    QStringList values_;
    std::vector<ChoiceButton*> segments_;
    QHBoxLayout* row_;
};

}  // namespace orv
