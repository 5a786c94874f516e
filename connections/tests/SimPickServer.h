// A simulated Pick host with its file-access server process, behind the
// PicLan driver's interface: in-memory servers, accounts, files, items,
// item locks and select lists, answering the file-access commands that the
// client writes to a connection with replies it hands out through reads.
//
// How replies arrive is set per server: at most some bytes per read (a
// reply split across reads), or held back until released (a stalled
// reply). Writes can be taken a few bytes at a time. Every complete command
// received is kept, in order, for the tests to look at.
//
// Reply lines: the command word, a value mark, then the status as
// subvalues: "1" for success with "NOT ON FILE", "LOCKED" or "EOF" as the
// second subvalue where they apply, "0" for a refusal, "LOCKED" first for a
// lock-keeping write that met another's lock. The data part (handle, item,
// attribute, ids, remote call's parameters) follows an attribute mark.
#pragma once

#include "connections/PlanDriver.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zeltest {

class SimPickServer : public zel::net::PlanDriver {
public:
    static constexpr int16_t kCapFileAccess = 2;
    static constexpr char kAM = '\xFE';
    static constexpr char kVM = '\xFD';
    static constexpr char kSVM = '\xFC';

    using Subroutine = std::function<void(std::string& p1, std::string& p2)>;

    // Servers (a name may be given twice, to be ambiguous).
    void addServer(const std::string& name, int16_t capabilities = kCapFileAccess);
    void addFile(const std::string& server, const std::string& account, const std::string& file);
    void putItem(const std::string& server, const std::string& account, const std::string& file,
                 const std::string& id, const std::string& item);
    // The item, or "<none>" when missing.
    std::string item(const std::string& server, const std::string& account, const std::string& file,
                     const std::string& id) const;
    void addSubroutine(const std::string& server, const std::string& name, Subroutine sub);
    // A lock held by another user of the host.
    void lockByOther(const std::string& server, const std::string& account, const std::string& file,
                     const std::string& id);
    bool locked(const std::string& server, const std::string& account, const std::string& file,
                const std::string& id) const;

    // How the server's replies and writes go.
    void setReadChunk(size_t bytes) { readChunk_ = bytes; }
    void setWriteChunk(int16_t bytes) { writeChunk_ = bytes; }
    void stallReplies(bool stalled) { stalled_ = stalled; }
    // Every write fails with code (0: writes work again).
    void failWrites(int16_t code) { writeFailure_ = code; }
    int writeCalls() const { return writeCalls_; }
    // Text the server writes straight after its next reply.
    void appendAfterNextReply(const std::string& text) { extra_ = text; }
    void setDelim(char c) { delim_ = c; }
    char delim() const { return delim_; }

    // A connection for file access to the one server of that name: its
    // PLCB, or -102 none, -101 several, -103 no file-access capability.
    int16_t connect(const std::string& server);
    int openConnections() const;
    // Complete commands received, without their delimiters, in order.
    const std::vector<std::string>& commands() const { return commands_; }
    int connectsMade() const { return connects_; }
    int initCalls() const { return initCalls_; }
    // The result plan_init_mem gives from now on (a client number or a code).
    void setInitResult(int16_t result) { initResult_ = result; }
    int termCalls() const { return termCalls_; }
    // Open file and select handles on the server.
    size_t openFiles() const { return files_.size(); }
    size_t openSelects() const { return selects_.size(); }

    int16_t plan_init_mem(int16_t, int16_t, int16_t, int16_t, int16_t) override;
    int16_t plan_term_mem(int16_t, int16_t) override;
    int16_t plan_get_client_info(int16_t, int16_t*, int16_t*, int16_t*) override { return -1; }
    int16_t plan_alloc_plcb(int16_t, int16_t, int16_t) override;
    int16_t plan_dealloc_plcb(int16_t plcb) override;
    int16_t plan_find_servers(int16_t, const char* name, int16_t* count) override;
    int16_t plan_get_server(int16_t, int16_t, unsigned char*) override { return -1; }
    int16_t plan_open(int16_t, int16_t, const unsigned char*, int16_t, int16_t,
                      plan_port_record*) override {
        return -1;
    }
    int16_t plan_close(int16_t plcb) override;
    int16_t plan_read(int16_t plcb, char* buffer, int16_t size) override;
    int16_t plan_write(int16_t plcb, const char* text, int16_t length) override;
    int16_t plan_break(int16_t) override { return 0; }
    int16_t plan_xoff(int16_t, int16_t) override { return 0; }
    int16_t plan_error_message_win(int16_t, char* buffer) override;
    int16_t plan_config(int16_t*, int16_t*, int16_t*, int16_t*, int16_t*, char*, int16_t*, int16_t*,
                        int16_t*, unsigned char*, unsigned char*, unsigned char*) override {
        return -1;
    }
    int32_t plan_version() override { return 1; }
    int32_t plan_extract(const char*, int32_t, int32_t*, int32_t*, int32_t*, int32_t*) override {
        return -1;
    }
    int16_t plan_delim() override { return static_cast<unsigned char>(delim_); }
    int16_t plan_read_avail(int16_t) override { return 0; }
    int16_t plan_write_avail(int16_t) override { return 0; }
    int16_t plan_status(int16_t) override { return 0; }
    int16_t plan_error_code(int16_t) override { return 0; }

private:
    using Items = std::map<std::string, std::string>;
    struct Server {
        std::string name;
        int16_t caps;
        std::map<std::string, std::map<std::string, Items>> accounts; // account -> file -> items
        std::map<std::string, Subroutine> subroutines;
        // Item locks: "account/file/id" to the PLCB holding it, -1 another user.
        std::map<std::string, int16_t> lockOwner;
    };
    struct Connection {
        Server* server = nullptr;
        bool open = false;
        std::string inbox;
        std::string outbox;
        size_t handed = 0; // of outbox, already read
    };
    struct OpenFile {
        int16_t plcb;
        std::string account;
        std::string file;
    };
    struct OpenSelect {
        std::vector<std::string> ids;
        size_t next = 0;
    };

    Server* find(const std::string& name);
    const Server* find(const std::string& name) const;
    std::string answer(int16_t plcb, Connection& c, const std::string& command);
    std::string reply(const std::string& word, const std::string& status,
                      const std::string& data = {}, bool withData = false) const;

    std::vector<Server> servers_;
    std::map<int16_t, Connection> connections_;
    std::map<std::string, OpenFile> files_;
    std::map<std::string, OpenSelect> selects_;
    std::vector<std::string> commands_;
    int16_t nextPlcb_ = 1;
    int nextHandle_ = 1;
    int connects_ = 0;
    int initCalls_ = 0;
    int16_t initResult_ = 0;
    int termCalls_ = 0;
    size_t readChunk_ = 1u << 20;
    int16_t writeChunk_ = 0; // 0: all at once
    bool stalled_ = false;
    int16_t writeFailure_ = 0;
    int writeCalls_ = 0;
    std::string extra_;
    char delim_ = '\n';
};

} // namespace zeltest
