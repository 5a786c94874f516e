// What a raw host's print job keeps when the host writes it in small
// pieces, through the real zelclient and the recording plug-in against the
// simulated host. A host that does not open with byte 255 sends 2 KB
// raster-like jobs (dense with byte 255 and with the bytes of Telnet
// commands), each in writes of 1, 2, 3 or 4 bytes with one or two milliseconds
// between them, so that TCP hands the program many reads that hold nothing
// but command-shaped bytes. For each piece size: the bytes each job lost on
// the way to the plug-in, and the bytes the program sent the host back.
// Nothing is asserted.
//
// Usage: raw_cut_bench [jobs per piece size]   (default 5)
#include "bench/ProgramBench.h"
#include "tools/simhost/SimHostProcess.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using zel::simhost::SimHostProcess;

namespace {

const std::string kStart = "\x1b[5i";
const std::string kEnd = "\x1b[4i";
const std::string kDone = "DONE";

// Raster-like print data: about a third bytes 255, the rest mostly the
// verbs, options and two-byte commands of Telnet. No byte 0 (the receive
// path drops it before any plug-in) and no ESC.
std::string raster(size_t size, uint32_t seed) {
    std::string data;
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        const unsigned r = (seed >> 16) % 10;
        int other = static_cast<int>((seed >> 8) & 255);
        if (other == 0 || other == 27)
            other = 'x';
        const int shapes[] = {253, 24, 240, 251, 241, other, 1};
        data.push_back(static_cast<char>(r < 3 ? 255 : shapes[r - 3]));
    }
    return data;
}

std::string scriptBytes(const std::string& bytes) {
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        text += "\\x";
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}

// The bytes plug-in 1 was handed, from its journal.
std::string received(const std::string& journal) {
    const std::string prefix = "1 ReceiveData ";
    std::string data;
    std::ifstream in(journal);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            data.push_back(static_cast<char>(std::atoi(line.c_str() + prefix.size())));
    return data;
}

struct Outcome {
    std::vector<long> lost; // per job
    size_t replies = 0;     // bytes the host received
    bool ran = false;
};

Outcome run(size_t piece, int jobs) {
    Outcome out;
    std::vector<std::string> bodies;
    std::string script = "send " + scriptBytes("ready ") + "\n";
    for (int j = 0; j < jobs; ++j) {
        bodies.push_back(raster(2048, 12345u + static_cast<uint32_t>(j) * 7919u));
        script += "send " + scriptBytes(kStart) + "\npause 2\n";
        const std::string& body = bodies.back();
        for (size_t at = 0; at < body.size(); at += piece)
            script += "send " + scriptBytes(body.substr(at, piece)) + "\npause 2\n";
        script += "send " + scriptBytes(kEnd) + "\npause 20\n";
    }
    script += "send " + kDone + "\n";
    SimHostProcess host(script, 1);
    QTemporaryDir home;
    if (!host.started() || !home.isValid())
        return out;
    const std::string journal = home.filePath("journal.txt").toStdString();
    std::ofstream(home.filePath("term.ini").toStdString())
        << "[AddIn]\n1=zeltestrec.clsRecorder\n[Bench]\nIP=127.0.0.1\nPort=" << host.port() << "\n";
    QProcess client;
    QProcessEnvironment env = programbench::programEnvironment();
    env.insert("ZEL_RECPLUGIN_JOURNAL", QString::fromStdString(journal));
    env.insert("ZEL_RECPLUGIN_SCRIPT", home.filePath("script.txt"));
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(programbench::programPath(), {"--home", home.path(), "Bench"});
    if (!client.waitForStarted(10000))
        return out;
    programbench::until([&] { return programbench::contains(received(journal), kDone); }, 600000);
    client.terminate();
    client.waitForFinished(10000);
    const std::string data = received(journal);
    // Each job's bytes lie between its start and end sequences, which hold
    // no byte the transport could take for a command.
    size_t from = 0;
    for (const std::string& body : bodies) {
        const size_t start = data.find(kStart, from);
        const size_t end = start == std::string::npos ? start : data.find(kEnd, start);
        if (end == std::string::npos)
            return out;
        const size_t kept = end - start - kStart.size();
        out.lost.push_back(static_cast<long>(body.size()) - static_cast<long>(kept));
        from = end + kEnd.size();
    }
    out.replies = host.recorded().size();
    out.ran = true;
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int jobs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("2,048-byte raster-like jobs from a raw host, %d per piece size\n", jobs);
    std::printf("%-12s %-28s %s\n", "piece", "bytes lost per job", "bytes sent to the host");
    for (size_t piece = 1; piece <= 4; ++piece) {
        const Outcome o = run(piece, jobs);
        if (!o.ran) {
            std::printf("%zu byte%-5s skipped: the program or the host did not run\n", piece,
                        piece == 1 ? "" : "s");
            continue;
        }
        long sum = 0;
        std::string each;
        for (long l : o.lost) {
            sum += l;
            each += (each.empty() ? "" : " ") + std::to_string(l);
        }
        std::printf("%zu byte%-5s mean %5.1f (%s)   %zu\n", piece, piece == 1 ? "" : "s",
                    static_cast<double>(sum) / static_cast<double>(o.lost.size()), each.c_str(),
                    o.replies);
        std::fflush(stdout);
    }
    return 0;
}
