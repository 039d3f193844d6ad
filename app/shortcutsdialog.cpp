/*
 * Builds a read-only, two-column table of commands and their keys by walking the menu bar
 * recursively. Each submenu adds its plain title to a "Menu > Submenu > Command" path, and each
 * action with at least one shortcut becomes a row. Fixed rows for keys that have no menu entry
 * follow the menu rows. The rows are gathered into a list first, so the table's row count can be
 * set once before it is filled.
 */
#include "shortcutsdialog.h"

#include <algorithm>

#include <QAction>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// A menu text as read: without the mnemonic's "&" and the trailing "...".
QString plainText(QString text)
{
    // A lone & marks a mnemonic and is removed. In "&&" the lookahead spares the first & and
    // removes the second, so the pair becomes one &; "&File" becomes "File".
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    if (text.endsWith(QStringLiteral("...")))
        text.chop(3);
    return text;
}

QString keysText(const QAction* action)
{
    QStringList keys;
    // Each of an action's shortcuts is written in the platform's native notation, and several are
    // joined with ", ".
    for (const QKeySequence& key : action->shortcuts())
        keys << key.toString(QKeySequence::NativeText);
    return keys.join(QStringLiteral(", "));
}

struct Row {
    QString command;
    QString keys;
};

void collect(const QMenu* menu, const QString& path, QList<Row>& rows)
{
    for (const QAction* action : menu->actions()) {
        // Submenus are recursed into rather than listed; separators and actions without a shortcut
        // add no row.
        if (action->menu())
            collect(action->menu(), path + QStringLiteral(" > ") + plainText(action->menu()->title()), rows);
        else if (!action->isSeparator() && !action->shortcuts().isEmpty())
            rows.append({path + QStringLiteral(" > ") + plainText(action->text()), keysText(action)});
    }
}

} // namespace

ShortcutsDialog::ShortcutsDialog(const QMenuBar* menuBar, QWidget* parent)
    : QDialog(parent), m_table(new QTableWidget(this))
{
    setObjectName("ShortcutsDialog");
    setWindowTitle(tr("Keyboard Shortcuts"));
    QList<Row> rows;
    for (const QAction* action : menuBar->actions()) {
        if (action->menu())
            collect(action->menu(), plainText(action->menu()->title()), rows);
    }
    rows.append({tr("Next or previous tab of a document"), tr("Left, Right (on the tab bar)")});
    rows.append({tr("Move between controls"), tr("Tab, Shift+Tab")});
    rows.append({tr("Scroll the image"), tr("Arrow keys, Page Up, Page Down (on the image)")});
    rows.append({tr("Zoom in or out"), tr("Mouse wheel over the image")});
    rows.append({tr("Move the image"), tr("Drag it (the middle button also while comparing)")});

    m_table->setObjectName("tbl_shortcuts");
    m_table->setAccessibleName(tr("Keyboard shortcuts"));
    m_table->horizontalHeader()->setAccessibleName(tr("Command and keys"));
    m_table->setColumnCount(2);
    m_table->setRowCount(static_cast<int>(rows.size()));
    m_table->setHorizontalHeaderLabels({tr("Command"), tr("Keys")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab moves the focus out of the table to the Close button instead of from cell to cell.
    m_table->setTabKeyNavigation(false);
    for (int row = 0; row < rows.size(); ++row) {
        m_table->setItem(row, 0, new QTableWidgetItem(rows[row].command));
        m_table->setItem(row, 1, new QTableWidgetItem(rows[row].keys));
    }
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setAccessibleName(tr("Close the list of shortcuts"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addWidget(buttons);
    // The window is as wide as all the columns plus both frame edges and a 40-pixel margin, but
    // never narrower than 480.
    const int width = m_table->horizontalHeader()->length() + 2 * m_table->frameWidth() + 40;
    resize(std::max(width, 480), 520);
}
