// Leaks one block from inside an event-loop callback and exits. Run under
// LeakSanitizer with the project's suppressions, it must be reported: a
// suppression that names a Qt library as a whole would hide every leak made
// by our own code run from the event loop, as this one is.
#include <QCoreApplication>
#include <QTimer>

namespace {
int* kept = nullptr;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTimer::singleShot(0, [] {
        kept = new int[64];
        kept = nullptr; // the only pointer is dropped: a direct leak
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
