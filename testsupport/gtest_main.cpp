#include <gtest/gtest.h>

#include <QCoreApplication>

// Non-GUI tests still get a QCoreApplication, so Qt Core timers and sockets work.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
