// A test plug-in that plays the user at the real program's terminal windows.
//
// Loaded beside the terminal plug-in, it registers one pattern in the
// common tree, US "UI " command US, so that a scripted host says what the
// user does next, in step with the bytes it sends. Each command runs from
// the event loop after the chunk that carried it, as a user's action would,
// and its outcome goes back to the host as keyboard text, which the host's
// script can wait for.
//
// Windows are the program's terminal windows in the order they were first
// shown: "first" is the first one, "last" the last one shown that is still
// visible.
//
//   menu first|last TEXT   triggers the window's menu item TEXT ("&" not
//                          counted); it sends "dialog-open CLASS\r" for the
//                          first dialog on screen once the event loop runs
//                          again or shown within 5 seconds after, else
//                          "no-dialog\r"
//   button NAME            clicks the visible push button whose object
//                          name is NAME in any window; sends "clicked\r",
//                          or "no-button\r"
//   close first|last       closes the window as its close button does;
//                          sends "closed\r"
//   report LABEL           sends "LABEL windows=N dialogs=M\r": the
//                          terminal windows and the dialogs on screen
//
// With ZEL_RECPLUGIN_JOURNAL set it appends "ui MEMBER" to that journal for
// OnConnection, OnClose, DestroyClass and its own end, so a test can check
// the order of the program's calls around it.
#include "plugin-interfaces/plugin_entry.h"
#include "testsupport/QuietPlugin.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

namespace {

void journal(const std::string& what) {
    if (const char* path = std::getenv("ZEL_RECPLUGIN_JOURNAL"); path && *path)
        std::ofstream(path, std::ios::app) << "ui " << what << "\n";
}

bool isTerminalWindow(const QObject* o) {
    return o->isWidgetType() &&
           std::strcmp(o->metaObject()->className(), "zel::term::frmTerm") == 0 &&
           static_cast<const QWidget*>(o)->isWindow();
}

QString withoutMnemonic(QString text) {
    return text.remove(QLatin1Char('&'));
}

class ShowWatcher : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && isTerminalWindow(o)) {
            auto* w = static_cast<QWidget*>(o);
            bool known = false;
            for (const QPointer<QWidget>& p : shown)
                known = known || p == w;
            if (!known)
                shown.push_back(w);
            lastShown = w;
        }
        return false;
    }
    QWidget* first() const { return shown.empty() ? nullptr : shown.front().data(); }
    QWidget* last() const {
        if (lastShown && lastShown->isVisible())
            return lastShown;
        for (auto it = shown.rbegin(); it != shown.rend(); ++it)
            if (*it && (*it)->isVisible())
                return *it;
        return nullptr;
    }
    std::vector<QPointer<QWidget>> shown;
    QPointer<QWidget> lastShown;
};

// Waits for a dialog to be shown, then says which, once.
class DialogWatch : public QObject {
public:
    static constexpr int kWaitMs = 5000;
    explicit DialogWatch(std::function<void(const std::string&)> say) : say_(std::move(say)) {
        qApp->installEventFilter(this);
        QTimer::singleShot(kWaitMs, this, [this] { done("no-dialog\r"); });
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && qobject_cast<QDialog*>(o) &&
            static_cast<QWidget*>(o)->isWindow())
            done(std::string("dialog-open ") + o->metaObject()->className() + "\r");
        return false;
    }

private:
    void done(const std::string& text) {
        if (!say_)
            return;
        auto say = std::exchange(say_, nullptr);
        qApp->removeEventFilter(this);
        say(text);
        deleteLater();
    }
    std::function<void(const std::string&)> say_;
};

class UiDriver : public zeltest::QuietPlugin {
public:
    UiDriver() : QuietPlugin("UIDRIVER", "User at the screen") {}
    ~UiDriver() override {
        delete watch_.data();
        if (watcher_) {
            qApp->removeEventFilter(watcher_.get());
        }
        journal("Destroyed");
    }

    Status SetClientParent(zel::IClientParent** oParent) noexcept override {
        parent_ = zel::ZelPtr<zel::IClientParent>(oParent ? *oParent : nullptr);
        return zel::kOk;
    }
    Status InitializeClass() noexcept override {
        watcher_ = std::make_unique<ShowWatcher>();
        qApp->installEventFilter(watcher_.get());
        return zel::kOk;
    }
    Status OnConnection() noexcept override {
        journal("OnConnection");
        return zel::kOk;
    }
    Status OnClose() noexcept override {
        journal("OnClose");
        return zel::kOk;
    }
    Status DestroyClass() noexcept override {
        journal("DestroyClass");
        parent_.reset();
        return zel::kOk;
    }
    Status get_EscTreeCount(int16_t* result) noexcept override {
        *result = 1;
        return zel::kOk;
    }
    Status get_EscTreeString(int16_t, std::string* result) noexcept override {
        *result = "<31>UI {X}<31>";
        return zel::kOk;
    }
    Status EscTreeProcess(int16_t, zel::EscArgs* aEscArg, int32_t* result) noexcept override {
        *result = 0;
        if (aEscArg && aEscArg->size() > 1) {
            const QString command = QString::fromStdString((*aEscArg)[1]);
            zel::ZelPtr<UiDriver> self(this);
            QMetaObject::invokeMethod(
                qApp, [self, command] { self->run(command); }, Qt::QueuedConnection);
        }
        return zel::kOk;
    }

private:
    void send(const std::string& text) {
        if (parent_)
            parent_->SendString(text);
    }
    QWidget* target(const QString& which) const {
        if (!watcher_)
            return nullptr;
        return which == QLatin1String("first") ? watcher_->first() : watcher_->last();
    }
    static int dialogsShown() {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += qobject_cast<QDialog*>(w) && w->isVisible() ? 1 : 0;
        return n;
    }
    static int terminalWindowsShown() {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += isTerminalWindow(w) && w->isVisible() ? 1 : 0;
        return n;
    }

    void run(const QString& command) {
        const QString verb = command.section(QLatin1Char(' '), 0, 0);
        const QString which = command.section(QLatin1Char(' '), 1, 1); // or a label
        const QString rest = command.section(QLatin1Char(' '), 2);
        if (verb == QLatin1String("menu"))
            triggerMenu(target(which), rest);
        else if (verb == QLatin1String("button"))
            clickButton(which);
        else if (verb == QLatin1String("close"))
            closeWindow(target(which));
        else if (verb == QLatin1String("report"))
            send(which.toStdString() + " windows=" + std::to_string(terminalWindowsShown()) +
                 " dialogs=" + std::to_string(dialogsShown()) + "\r");
    }

    void triggerMenu(QWidget* window, const QString& text) {
        if (!window) {
            send("no-window\r");
            return;
        }
        // Looked at once the event loop runs again: also when the item
        // runs a loop of its own.
        zel::ZelPtr<UiDriver> self(this);
        QTimer::singleShot(0, qApp, [self] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (qobject_cast<QDialog*>(w) && w->isVisible()) {
                    self->send(std::string("dialog-open ") + w->metaObject()->className() + "\r");
                    return;
                }
            }
            // A dialog may open later: one that waits for an answer from
            // elsewhere (the printer dialog asks the print service first).
            // The watch goes with the driver.
            UiDriver* driver = self.get();
            delete driver->watch_.data();
            driver->watch_ =
                new DialogWatch([driver](const std::string& text) { driver->send(text); });
        });
        for (QAction* a : window->findChildren<QAction*>()) {
            if (withoutMnemonic(a->text()) == text) {
                a->trigger();
                return;
            }
        }
        send("no-item\r");
    }

    void clickButton(const QString& name) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            for (QPushButton* b : w->findChildren<QPushButton*>(name)) {
                if (b->isVisible()) {
                    b->click();
                    send("clicked\r");
                    return;
                }
            }
        }
        send("no-button\r");
    }

    void closeWindow(QWidget* window) {
        if (!window) {
            send("no-window\r");
            return;
        }
        window->close();
        send("closed\r");
    }

    zel::ZelPtr<zel::IClientParent> parent_;
    std::unique_ptr<ShowWatcher> watcher_;
    QPointer<DialogWatch> watch_;
};

} // namespace

extern "C" ZEL_EXPORT zel::Status zelCreateObject(const char* className, const zel::Guid* iid,
                                                  void** out) {
    if (className && std::strcmp(className, "clsUiDriver") == 0)
        return zel::createAs<UiDriver>(iid, out);
    return zel::kNoInterface;
}

ZEL_DEFINE_ABI_TAG()
