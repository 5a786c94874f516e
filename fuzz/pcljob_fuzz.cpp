// Arbitrary print jobs rendered whole: through the PCL subset on the
// text-page renderer (output mode 1) and through the PCL-to-PDF converter,
// both on page images at a low resolution so that runs stay fast. Neither
// may crash, hang or leave the page model in an impossible state.
#include "platform/pcl2pdf/Pcl2Pdf.h"
#include "shared/ZelError.h"
#include "slave/render/PclRender.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

using zel::slave::PclRender;

using zel::textpage::clsEMFSpool;

namespace {

zel::draw::TargetSetup smallPages() {
    zel::draw::TargetSetup s;
    s.dpi = 12;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zel::modEscTree::Registry registry;
    {
        auto target = zel::draw::DrawTarget::images(smallPages());
        PclRender render(registry);
        render.StartRender(*target);
        try {
            for (size_t i = 0; i < size; ++i)
                render.RenderByte(data[i]);
        } catch (const zel::ZelError&) {
            // The renderer's own run-time errors end a job; that is allowed.
        }
        clsEMFSpool& r = *render.renderer();
        if (r.UpdateCPI() < 1 || r.UpdateCPI() > 50 || r.UpdateLPI() < 1 || r.UpdateLPI() > 50)
            std::abort();
        render.EndRender();
    }
    {
        auto target = zel::draw::DrawTarget::images(smallPages());
        zel::pcl::convertPcl(std::string_view(reinterpret_cast<const char*>(data), size), *target);
    }
    return 0;
}
