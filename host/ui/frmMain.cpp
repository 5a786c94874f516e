#include "host/ui/frmMain.h"

#include "host/core/Session.h"
#include "host/core/Version.h"
#include "host/ui/frmAutoDetectModem.h"
#include "host/ui/frmDisconnect.h"
#include "shared/Codepages.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>

namespace zel {

namespace {

// Texts from term.ini and plug-ins are Windows-1252 bytes.
QString fromHostText(const std::string& bytes) {
    return QString::fromStdString(Codepages::cp1252ToUtf8(bytes));
}

QLabel* makeLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

frmMain::frmMain(Session& session, TrayIcon::Availability trayAvailable, QWidget* parent)
    : QMainWindow(parent), session_(session), tray_(std::move(trayAvailable)) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Splash"));
    setWindowIcon(programIcon());
    onEnded_ = [] {
        // Leave the event loop once control is back in it (or as soon as it starts).
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    };
    buildWidgets();
    buildMenu();
    connect(&tray_, &TrayIcon::menuRequested, this,
            [this](const QPoint& pos) { mnuFile_->popup(pos); });
    session_.setView(this);
}

frmMain::~frmMain() {
    session_.setView(nullptr);
    // The waits outlive this window.
    if (planFrm_)
        planFrm_->setView(nullptr);
    // One without an owner is not our child.
    delete frmDisconnect_.data();
    delete unloadingDisconnect_.data();
}

QIcon frmMain::programIcon() {
    QIcon icon;
    for (int size : {16, 24, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x1f, 0x4e, 0x79));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(size * 3 / 4);
        p.setFont(f);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("C"));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

void frmMain::buildWidgets() {
    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);
    Image1_ = makeLabel(central, "Image1");
    Image1_->setPixmap(windowIcon().pixmap(32, 32));
    lblCaption_ = makeLabel(central, "lblCaption");
    QFont big = lblCaption_->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    lblCaption_->setFont(big);
    Label1_ = makeLabel(central, "Label1");
    Label1_->setText(QStringLiteral("Version"));
    lblVersion_ = makeLabel(central, "lblVersion");
    lblAbout_ = makeLabel(central, "lblAbout");
    lblAbout_->setWordWrap(true);
    lblStatus_ = makeLabel(central, "lblStatus");
    // A notice that names folders and files is long: it wraps rather than
    // widening the window.
    lblStatus_->setWordWrap(true);
    lblStatus_->setFrameShape(QFrame::Panel);
    lblStatus_->setFrameShadow(QFrame::Sunken);

    grid->addWidget(Image1_, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(lblCaption_, 0, 1, 1, 2);
    grid->addWidget(Label1_, 1, 1);
    grid->addWidget(lblVersion_, 1, 2);
    grid->addWidget(lblAbout_, 2, 0, 1, 3);
    grid->addWidget(lblStatus_, 3, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    setCentralWidget(central);
    resize(420, 220);
}

void frmMain::buildMenu() {
    mnuFile_ = menuBar()->addMenu(QStringLiteral("&File"));
    mnuFile_->setObjectName(QStringLiteral("mnuFile"));
    auto item = [this](const char* name, const QString& caption) {
        QAction* a = mnuFile_->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    mnuFileLogging_ = item("mnuFileLogging", QStringLiteral("Logging"));
    mnuFileLogging_->setCheckable(true);
    mnuFileEditLog_ = item("mnuFileEditLog", QStringLiteral("Edit Log"));
    mnuFileRestLog_ = item("mnuFileRestLog", QStringLiteral("Rest Log"));
    mnuFile_->addSeparator();
    mnuFileReset_ = item("mnuFileReset", QStringLiteral("Reset"));
    mnuFile_->addSeparator();
    mnuFilePlugin_ = mnuFile_->addMenu(QStringLiteral("Plugin"));
    mnuFilePlugin_->setObjectName(QStringLiteral("mnuFilePlugin"));
    mnuFilePlugin_->menuAction()->setObjectName(QStringLiteral("mnuFilePlugin"));
    // Item 0 of the Plugin items exists from the start; the others are
    // created as plug-ins need them.
    QAction* first = mnuFilePlugin_->addAction(QStringLiteral("None"));
    first->setObjectName(QStringLiteral("mnuFilePluginName"));
    first->setCheckable(true);
    first->setEnabled(false);
    mnuFilePluginName_.append(first);
    mnuFile_->addSeparator();
    mnuFileExit_ = item("mnuFileExit", QStringLiteral("E&xit"));

    connect(mnuFile_, &QMenu::aboutToShow, this, &frmMain::mnuFile_Click);
    connect(mnuFilePlugin_, &QMenu::triggered, this, &frmMain::mnuFilePluginName_Click);
    connect(mnuFileLogging_, &QAction::triggered, this, [this] {
        session_.fileLoggingClicked();
        mnuFileLogging_->setChecked(session_.loggingOn());
    });
    connect(mnuFileRestLog_, &QAction::triggered, this, [this] {
        session_.fileRestLogClicked();
        mnuFileLogging_->setChecked(session_.loggingOn());
    });
    connect(mnuFileEditLog_, &QAction::triggered, this, [this] { session_.fileEditLogClicked(); });
    connect(mnuFileReset_, &QAction::triggered, this, [this] { session_.reset(); });
    connect(mnuFileExit_, &QAction::triggered, this, [this] { session_.shutdown(); });
}

void frmMain::load(const std::string& profile, const std::string& iniFile) {
    showNormal();
    lblCaption_->setText(QString::fromLatin1(kProgramCaption));
    lblVersion_->setText(QString::fromStdString(versionLabel()));
    lblAbout_->setText(QString::fromStdString(aboutText()));
    session_.start(profile, iniFile);
}

// ------------------------------------------------------------------ File menu

void frmMain::mnuFile_Click() {
    while (mnuFilePluginName_.size() > 2)
        delete mnuFilePluginName_.takeLast();

    const std::vector<PluginMenuItem> items = session_.pluginMenuItems();
    for (size_t n = 0; n < items.size(); ++n) {
        if (n >= static_cast<size_t>(mnuFilePluginName_.size())) {
            QAction* a = mnuFilePlugin_->addAction(QString());
            a->setObjectName(QStringLiteral("mnuFilePluginName"));
            a->setCheckable(true);
            mnuFilePluginName_.append(a);
        }
        QAction* a = mnuFilePluginName_[static_cast<qsizetype>(n)];
        a->setText(fromHostText(items[n].caption));
        a->setChecked(items[n].checked);
        a->setEnabled(true);
        a->setData(QString::number(items[n].index));
    }
    if (items.empty()) {
        QAction* none = mnuFilePluginName_.front();
        none->setText(QStringLiteral("None"));
        none->setEnabled(false);
        none->setData(QVariant());
    }
}

void frmMain::mnuFilePluginName_Click(QAction* item) {
    bool ok = false;
    const int index = item->data().toString().toInt(&ok);
    if (!ok)
        return;
    // A checkable item has already flipped its mark when it reports the choice.
    const bool wasChecked = !item->isChecked();
    item->setChecked(session_.switchPlugin(index, wasChecked));
}

// -------------------------------------------------------------- SessionView

void frmMain::statusChanged(const std::string& text) {
    lblStatus_->setText(fromHostText(text));
    lblStatus_->repaint();
}

void frmMain::showStatusWindow() {
    showNormal();
    raise();
    repaint();
}

// Hidden, the window is reached through the tray icon; where the desktop
// has no tray, it is minimised instead so that its File menu stays at hand.
void frmMain::hideStatusWindow() {
    if (tray_.added())
        hide();
    else
        showMinimized();
}

void frmMain::addTrayIcon() {
    tray_.addTrayIcon(windowIcon(), lblCaption_->text());
}

void frmMain::removeTrayIcon() {
    tray_.removeTrayIcon();
}

void frmMain::setLoggingChecked(bool on) {
    mnuFileLogging_->setChecked(on);
}

// Shown without a nested event loop: the session goes on at once.
void frmMain::showMessage(const std::string& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, lblCaption_->text(),
                                QString::fromStdString(text), QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void frmMain::programEnded() {
    if (onEnded_)
        onEnded_();
}

// Opened without a nested event loop: the answer comes back through the
// dialog's signal and goes to the session. Each showing is a new dialog,
// unloaded once answered. It is owned by the status window only while that
// window is on screen (an attempt that failed). After a close the status
// window is hidden or minimised, and the dialog stands on its own: nothing
// ties it to a window that is off screen (a window manager may keep the
// transient of a minimised window out of sight with it).
void frmMain::showDisconnected(const std::string& text) {
    if (!frmDisconnect_) {
        const bool onScreen = isVisible() && !isMinimized();
        frmDisconnect_ = new frmDisconnect(onScreen ? this : nullptr);
        connect(frmDisconnect_, &frmDisconnect::answered, this, [this](int iStatus) {
            unloadDisconnected();
            session_.disconnectedAnswered(iStatus);
        });
    }
    frmDisconnect_->present(text);
}

// One window for the session's PicLan waits, shown and hidden by them.
net::PlanFrmView* frmMain::picLanWindow(net::PlanFrm& frm) {
    if (!planFrmWindow_)
        planFrmWindow_ = std::make_unique<net::PlanFrmWindow>();
    planFrmWindow_->attach(&frm);
    planFrm_ = &frm;
    return planFrmWindow_.get();
}

frmDisconnect* frmMain::disconnectDialog() const {
    return frmDisconnect_.data();
}

void frmMain::unloadDisconnected() {
    if (!frmDisconnect_)
        return;
    // It may be inside its own signal: it goes once control is back in the
    // event loop, or with this window if the program ends first.
    frmDisconnect_->deleteLater();
    unloadingDisconnect_ = frmDisconnect_;
    frmDisconnect_ = nullptr;
}

std::unique_ptr<net::ModemDetectionView> frmMain::createModemDetectionWindow() {
    return makeModemDetectionWindow(this);
}

void frmMain::shutdownStarting() {
    if (frmDisconnect_)
        frmDisconnect_->dismiss();
    unloadDisconnected();
}

void frmMain::closeEvent(QCloseEvent* event) {
    session_.shutdown();
    event->accept();
}

} // namespace zel
