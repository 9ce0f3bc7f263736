#pragma once

#include <QDialog>
#include <QLabel>

class QFrame;
class QGroupBox;
class QKeyEvent;
class QMouseEvent;
class QPushButton;

// A label that acts as a link: blue, underlined, a pointing hand, and a click
// signal (also on Space when it has the focus).
class TLinkLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit TLinkLabel(const QString &text, QWidget *parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// The modal "О программе" box: the product's icon, title and version, and
// links to the web site and to the support mailbox.
class TAboutForm final : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutForm(QWidget *parent = nullptr);
    ~TAboutForm() override;
    TAboutForm(const TAboutForm &) = delete;
    TAboutForm &operator=(const TAboutForm &) = delete;

    // The addresses behind the two links.
    static QString webAddress();
    static QString emailAddress();

    // The box's controls; each one's objectName is its member name.
    QPushButton *const butClose;
    QGroupBox *const GroupBox1;
    QFrame *const Panel1;
    QLabel *const Image1;
    QLabel *const Label1; // the product title
    QLabel *const Label2; // "Версия:"
    QLabel *const lbVersion;
    QLabel *const Label3; // caption of lbWeb
    TLinkLabel *const lbWeb;
    QLabel *const Label4; // caption of lbEMail
    TLinkLabel *const lbEMail;

private:
    void FormCreate();
    void OnWebClick(const QLabel *sender);
    void OnEmailClick(const QLabel *sender);
};
