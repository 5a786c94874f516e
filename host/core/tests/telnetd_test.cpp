// The session against a real Telnet server: inetutils telnetd behind socat
// on a loopback port of the test's own. Every received chunk is recorded
// where it began; what the client sent must be exactly the refusals of
// those chunks, read in order as one stream, every offer must be answered,
// and the server's banner, with nothing of its offers before it, must reach
// the first plug-in.
#include "connections/TelnetRefusal.h"
#include "connections/tests/LoopbackPeer.h"
#include "host/core/Session.h"
#include "testsupport/BuiltPlugins.h"
#include "testsupport/RecJournal.h"
#include "testsupport/RecordingView.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

using loopback::waitUntil;

namespace {

const char* kTelnetd = "/usr/sbin/telnetd";

std::string readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

TEST(RealTelnetServer, RepliesAreTheRefusalsOfTheChunksAndTheBannerArrives) {
    QString socat = QStandardPaths::findExecutable("socat");
    if (socat.isEmpty() || !QFileInfo(kTelnetd).isExecutable())
        GTEST_SKIP() << "socat or inetutils telnetd is not installed";

    QTemporaryDir dir;
    // In place of login: a banner, then the line discipline's echo of cat.
    QString login = dir.filePath("login.sh");
    {
        QFile f(login);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho 'Corvane telnet test login'\nexec cat\n");
    }
    ::chmod(login.toLocal8Bit().constData(), 0700);
    QString sent = dir.filePath("client-to-server.bin");
    int port = loopback::unusedPort();
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(socat,
                 {"-r", sent, QString("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(port),
                  QString("EXEC:%1 -E %2").arg(kTelnetd, login)});
    ASSERT_TRUE(server.waitForStarted(5000));
    ASSERT_TRUE(waitUntil(
        [&] {
            int fd = loopback::connectTo(static_cast<uint16_t>(port));
            loopback::closeFd(fd);
            return fd >= 0;
        },
        5000));

    zeltest::RecFolder rec;
    rec.writeIni("[AddIn]\n1=zeltestrec.clsRecorder\n[Telnet]\nIP=127.0.0.1\nPort=" +
                 std::to_string(port) + "\n");
    zeltest::BuiltPlugins plugins;
    auto clock = zel::makeQtClock();
    zeltest::RecordingView view;
    std::vector<std::string> chunks;
    {
        auto session = plugins.session(*clock);
        session->setView(&view);
        session->connection().setChunkObserver(
            [&](const std::string& chunk) { chunks.push_back(chunk); });
        session->start("Telnet", rec.iniFile());

        auto received = [&] { return rec.receivedData(); };
        ASSERT_TRUE(waitUntil(
            [&] { return received().find("Corvane telnet test login") != std::string::npos; },
            15000))
            << "received: " << received();
        EXPECT_TRUE(view.has("hide"));
        loopback::spin(500); // the last replies reach the recording

        std::string expected;
        std::string data;
        zel::TelnetRefusal::Stream stream; // the chunks as the connection read them
        for (const std::string& chunk : chunks) {
            zel::TelnetRefusal::Result r = stream.read(chunk);
            expected += r.replies;
            for (char ch : r.leadingData + chunk.substr(r.dataStart))
                if (ch != 0) // NUL bytes never reach a plug-in
                    data.push_back(ch);
        }
        EXPECT_GE(chunks.size(), 2u);
        EXPECT_FALSE(expected.empty()) << "the server offered no option";
        EXPECT_EQ(readFile(sent), expected);
        EXPECT_EQ(received(), data);
        // Every offer is answered, terminal type too (unanswered, a server
        // waits for it at every log-in), and no byte of the offers reaches
        // the plug-in: what it receives begins with the server's first line.
        EXPECT_NE(readFile(sent).find("\xFF\xFC\x18"), std::string::npos);
        EXPECT_EQ(received().rfind("\r\n", 0), 0u) << received().substr(0, 16);
        session->shutdown();
    }
    server.terminate();
    server.waitForFinished(3000);
}

} // namespace
