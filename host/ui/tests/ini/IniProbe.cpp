// A test plug-in that reads term.ini as the real plug-ins do, through its
// own copy of IniFile. It is built as two libraries (zeltestinia and
// zeltestinib), so a process holds two more copies. At OnConnection and at
// each CheckTimer it reads [Probe] Value and, when that differs from what
// it read last, appends to the journal named by ZEL_RECPLUGIN_JOURNAL:
//
//   NAME Value=VALUE builds=N
//
// where NAME is the library's name and N the times the index it read
// through has been built (IniFile::ReadParseCount).
#include "plugin-interfaces/plugin_entry.h"
#include "shared/IniFile.h"
#include "testsupport/QuietPlugin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

void journal(const std::string& line) {
    const char* path = std::getenv("ZEL_RECPLUGIN_JOURNAL");
    if (!path || !*path)
        return;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
}

class IniProbe : public zeltest::QuietPlugin {
public:
    IniProbe() : QuietPlugin("INIPROBE", "Reads term.ini") {}

    Status SetClientParent(zel::IClientParent** parent) noexcept override {
        if (parent && *parent)
            (*parent)->get_IniFile(&iniFile_);
        return zel::kOk;
    }
    Status OnConnection() noexcept override { return probe(); }
    Status CheckTimer() noexcept override { return probe(); }

private:
    Status probe() noexcept {
        return zel::guarded([&] {
            const std::string value = zel::IniFile::ReadIniOr(iniFile_, "Probe", "Value", "-");
            if (value != last_)
                journal(std::string(ZEL_PROBE_NAME) + " Value=" + value +
                        " builds=" + std::to_string(zel::IniFile::ReadParseCount()));
            last_ = value;
            return zel::kOk;
        });
    }

    std::string iniFile_;
    std::optional<std::string> last_;
};

} // namespace

extern "C" ZEL_EXPORT zel::Status zelCreateObject(const char* className, const zel::Guid* iid,
                                                  void** out) {
    if (zel::isClassName(className, "clsIniProbe"))
        return zel::createAs<IniProbe>(iid, out);
    return zel::kNoInterface;
}

ZEL_DEFINE_ABI_TAG()
