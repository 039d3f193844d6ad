/*
 * Builds the manual dialog: a text browser that loads the manual from the program's Qt resources,
 * with one Close button below it that rejects the dialog.
 */
#include "manualdialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

const char* const ManualDialog::kSource = "qrc:/Help/manual.html";

ManualDialog::ManualDialog(QWidget* parent) : QDialog(parent), m_browser(new QTextBrowser(this))
{
    setObjectName("ManualDialog");
    setWindowTitle(tr("Zentavo Manual"));
    m_browser->setObjectName("txt_manual");
    m_browser->setAccessibleName(tr("Manual"));
    // Links with outside schemes go to the desktop's handler instead of replacing the manual
    // inside the browser.
    m_browser->setOpenExternalLinks(true);
    m_browser->setSource(QUrl(QString::fromLatin1(kSource)));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setAccessibleName(tr("Close the manual"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_browser);
    layout->addWidget(buttons);
    resize(760, 640);
}
