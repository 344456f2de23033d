#pragma once
// Record navigator: First, Prior, Next and Last buttons over the dataset of a
// data source. First and Prior are enabled while the dataset is not at its
// beginning (bof), Next and Last while it is not at its end (eof); with no
// open dataset, or an empty one, all four are disabled. The buttons take no
// focus, so the control being edited keeps it while the user moves.
#include "db/datasource.h"

#include <QWidget>
#include <functional>

class QToolButton;

namespace platform::ui {

class DBNavigator : public QWidget {
public:
    enum class NavigateButton { First, Prior, Next, Last };

    explicit DBNavigator(QWidget* parent = nullptr);
    ~DBNavigator() override;
    DBNavigator(const DBNavigator&) = delete;
    DBNavigator& operator=(const DBNavigator&) = delete;

    void setDataSource(db::DataSource* source);
    db::DataSource* dataSource() const { return m_source; }

    QToolButton* button(NavigateButton which) const;

    // The move of a button, as its click runs it: beforeAction first (false
    // refuses the move), then the dataset's move, then onClick. An error of
    // the move is shown to the user and ends the click there; the buttons
    // follow the new position.
    void btnClick(NavigateButton which);

    // Before every move; returns false to refuse it.
    std::function<bool(NavigateButton which)> beforeAction;
    // After every move that was made (the click event of the navigator).
    std::function<void(NavigateButton which)> onClick;

    // Sets the buttons' enabled state from the dataset's position now (it
    // follows the dataset by itself once pending events are processed).
    void updateButtons();

private:
    void attach();
    void detach();
    void scheduleUpdate();

    db::DataSource* m_source = nullptr;
    int m_listener = 0;
    bool m_updatePending = false;
    QToolButton* m_buttons[4];
};

} // namespace platform::ui
