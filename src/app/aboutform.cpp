/*
 * Builds and runs the modal About dialog. The constructor creates every child widget in its
 * initializer list, each parented to the dialog or to a box inside it, then names them, lays them
 * out in a grid and connects the clicks. Last it calls FormCreate, which puts the build's version
 * into lbVersion. TLinkLabel turns a left-button release inside it, or Space while it has focus,
 * into clicked(). The dialog sends the web label's text straight to Platform::openUrl, and the
 * mail label's text as a mailto URL with a subject.
 */
#include "aboutform.h"

#include "platform/messagebox.h"
#include "platform/shell_gui.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

TLinkLabel::TLinkLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    // TabFocus lets the link be reached with Tab but not focused by a click, so Space only fires
    // for a keyboard user.
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    QPalette linkPalette = palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    setPalette(linkPalette);
    QFont linkFont = font();
    linkFont.setUnderline(true);
    setFont(linkFont);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // The click counts only if the release lands inside the label, so pressing and then dragging
    // off cancels it; the base handler runs either way.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QLabel::mouseReleaseEvent(event);
}

void TLinkLabel::keyPressEvent(QKeyEvent *event)
{
    // Space is consumed here; every other key goes on to QLabel.
    if (event->key() == Qt::Key_Space) {
        Q_EMIT clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

// Members are initialized in their declaration order in the header. GroupBox1 must come before
// Panel1, and Panel1 before Image1, because each is the parent of the next.
TAboutForm::TAboutForm(QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , butClose(new QPushButton(u"Закрыть"_s, this))
    , GroupBox1(new QGroupBox(this))
    , Panel1(new QFrame(GroupBox1))
    , Image1(new QLabel(Panel1))
    , Label1(new QLabel(Platform::applicationTitle(), GroupBox1))
    , Label2(new QLabel(u"Версия:"_s, GroupBox1))
    , lbVersion(new QLabel(u"1.0"_s, GroupBox1))
    , Label3(new QLabel(u"Сайт:"_s, GroupBox1))
    , lbWeb(new TLinkLabel(webAddress(), GroupBox1))
    , Label4(new QLabel(u"Эл. почта:"_s, GroupBox1))
    , lbEMail(new TLinkLabel(emailAddress(), GroupBox1))
{
    setObjectName(u"AboutForm"_s);
    butClose->setObjectName(u"butClose"_s);
    GroupBox1->setObjectName(u"GroupBox1"_s);
    Panel1->setObjectName(u"Panel1"_s);
    Image1->setObjectName(u"Image1"_s);
    Label1->setObjectName(u"Label1"_s);
    Label2->setObjectName(u"Label2"_s);
    lbVersion->setObjectName(u"lbVersion"_s);
    Label3->setObjectName(u"Label3"_s);
    lbWeb->setObjectName(u"lbWeb"_s);
    Label4->setObjectName(u"Label4"_s);
    lbEMail->setObjectName(u"lbEMail"_s);

    setWindowTitle(u"О программе"_s);
    setFixedSize(415, 264);

    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setFixedSize(45, 45);
    Image1->setFixedSize(37, 37);
    // The pixmap is stretched to Image1's fixed 37x37 size, whatever the size of the resource.
    Image1->setScaledContents(true);
    Image1->setPixmap(QPixmap(u":/icons/velmo.png"_s));
    auto *iconLayout = new QVBoxLayout(Panel1);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(Image1, 0, Qt::AlignCenter);

    QFont titleFont = Label1->font();
    titleFont.setBold(true);
    // For example, a 9 pt base font becomes 13.5 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    Label1->setFont(titleFont);

    auto *grid = new QGridLayout(GroupBox1);
    // The icon panel fills rows 0–1 of column 0. Column 2 takes the spare width, and the empty row
    // 4 takes the spare height, keeping the rows at the top.
    grid->addWidget(Panel1, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(Label1, 0, 1, 1, 2);
    grid->addWidget(Label2, 1, 1);
    grid->addWidget(lbVersion, 1, 2);
    grid->addWidget(Label3, 2, 1);
    grid->addWidget(lbWeb, 2, 2);
    grid->addWidget(Label4, 3, 1);
    grid->addWidget(lbEMail, 3, 2);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(4, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(butClose);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1, 1);
    layout->addLayout(buttons);

    // Enter and Esc both close the box, as "cancel".
    butClose->setDefault(true);
    butClose->setAutoDefault(true);
    // The dialog returns Rejected whichever way it is closed.
    connect(butClose, &QPushButton::clicked, this, &QDialog::reject);
    // The handler gets the label itself, so the address it opens is whatever text the label shows.
    connect(lbWeb, &TLinkLabel::clicked, this, [this] { OnWebClick(lbWeb); });
    connect(lbEMail, &TLinkLabel::clicked, this, [this] { OnEmailClick(lbEMail); });

    // FormCreate runs last because it writes into lbVersion, which must already exist.
    FormCreate();
}

TAboutForm::~TAboutForm() = default;

QString TAboutForm::webAddress()
{
    return u"https://velmo.example.org"_s;
}

QString TAboutForm::emailAddress()
{
    return u"support@velmo.example.org"_s;
}

void TAboutForm::FormCreate()
{
    // The version the build gave the program; the resource text stays when
    // there is none.
    QString version = QCoreApplication::applicationVersion();
    // VELMO_VERSION is a macro from the build. If it is also empty, the "1.0" set in the
    // initializer list stays.
    if (version.isEmpty())
        version = QStringLiteral(VELMO_VERSION);
    if (!version.isEmpty())
        lbVersion->setText(version);
}

void TAboutForm::OnWebClick(const QLabel *sender)
{
    // Whether a browser took it is not our concern.
    Platform::openUrl(QUrl(sender->text()));
}

void TAboutForm::OnEmailClick(const QLabel *sender)
{
    // A new message to the label's address, its subject naming the product.
    QUrl url(u"mailto:"_s + sender->text());
    // QUrlQuery percent-encodes the Cyrillic subject text for the mailto URL.
    QUrlQuery query;
    query.addQueryItem(u"subject"_s, u"Программное обеспечение: "_s + Platform::applicationTitle());
    url.setQuery(query);
    Platform::openUrl(url);
}
