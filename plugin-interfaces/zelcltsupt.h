// The plug-in contract between zelclient and its plug-in libraries.
//
// Four interfaces with fixed identifiers and a fixed member order: the host
// and every plug-in library are built separately, so all of them must agree
// on the vtable layout exactly. Every member is noexcept and reports failure
// through a Status value; no exception ever crosses a library boundary.
//
// Objects are reference counted. An out-parameter that returns an interface
// hands over one reference (the caller releases it); ZelPtr does that for you.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#define ZEL_EXPORT __attribute__((visibility("default")))

namespace zel {

// ---------------------------------------------------------------- basic types

struct Guid {
    uint32_t d1;
    uint16_t d2;
    uint16_t d3;
    uint8_t d4[8];
    friend bool operator==(const Guid& a, const Guid& b) {
        return std::memcmp(&a, &b, sizeof(Guid)) == 0;
    }
};

// COM-style status: negative means failure.
using Status = int32_t;
constexpr Status kOk = 0;
constexpr Status kNotImpl = static_cast<Status>(0x80004001u);
constexpr Status kNoInterface = static_cast<Status>(0x80004002u);
constexpr Status kPointer = static_cast<Status>(0x80004003u);
constexpr Status kFail = static_cast<Status>(0x80004005u);
constexpr Status kInvalidArg = static_cast<Status>(0x80070057u);
inline bool failed(Status s) {
    return s < 0;
}
inline bool succeeded(Status s) {
    return s >= 0;
}

// 16-bit COM Boolean: true is -1, false is 0. Any non-zero value reads as true.
using VBool = int16_t;
constexpr VBool kTrue = -1;
constexpr VBool kFalse = 0;
inline VBool toVBool(bool b) {
    return b ? kTrue : kFalse;
}
inline bool fromVBool(VBool v) {
    return v != 0;
}

// Texts exchanged with the host: one char per byte, NUL allowed.
using Bytes = std::string;
// The captured arguments of a matched escape pattern (element 0 is empty).
using EscArgs = std::vector<std::string>;

// ------------------------------------------------------------ reference base

class IZelUnknown {
public:
    static constexpr Guid iid = {
        0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    virtual Status queryInterface(const Guid& iid, void** out) noexcept = 0;
    virtual uint32_t addRef() noexcept = 0;
    virtual uint32_t release() noexcept = 0;

protected:
    ~IZelUnknown() = default; // objects die through release() only
};

class IClientReceive;
class IClientEscTree;
class IClientParent;

// --------------------------------------------------------------- IClientMain

// Plug-in life cycle, identity, switching and notifications.
class IClientMain : public IZelUnknown {
public:
    static constexpr Guid iid = {
        0xDBF9109C, 0xC15A, 0x4BE8, {0x8B, 0x0C, 0xCD, 0x84, 0xB4, 0x9F, 0xAD, 0xAD}};
    virtual Status InitializeClass() noexcept = 0;
    virtual Status DestroyClass() noexcept = 0;
    virtual Status OnConnection() noexcept = 0;
    virtual Status OnClose() noexcept = 0;
    virtual Status get_ClientReceive(IClientReceive** result) noexcept = 0;
    virtual Status get_ClientEscTree(IClientEscTree** result) noexcept = 0;
    // oParent is passed by reference, as the contract has always done.
    virtual Status SetClientParent(IClientParent** oParent) noexcept = 0;
    virtual Status CheckTimer() noexcept = 0;
    virtual Status get_Enabled(VBool* result) noexcept = 0;
    virtual Status put_Enabled(VBool RHS) noexcept = 0;
    virtual Status CanEnableDisable(VBool* result) noexcept = 0;
    virtual Status PlugInDesc(std::string* result) noexcept = 0;
    virtual Status PlugInID(std::string* result) noexcept = 0;
    virtual Status OnLogin() noexcept = 0;
    virtual Status OnLogOut() noexcept = 0;
    virtual Status OnCommandAccepted() noexcept = 0;
    virtual Status OnCommandHold() noexcept = 0;
    virtual Status PlugInVersion(std::string* result) noexcept = 0;

protected:
    ~IClientMain() = default;
};

// ------------------------------------------------------------ IClientReceive

// Bytes of the host stream that no escape pattern claims.
class IClientReceive : public IZelUnknown {
public:
    static constexpr Guid iid = {
        0x22CE4743, 0x1E71, 0x4E19, {0x97, 0xBC, 0x78, 0x57, 0x44, 0x79, 0xFB, 0x7A}};
    virtual Status ReceiveStart() noexcept = 0;
    virtual Status ReceiveEnd() noexcept = 0;
    virtual Status ReceiveData(uint8_t Ch) noexcept = 0;

protected:
    ~IClientReceive() = default;
};

// ------------------------------------------------------------ IClientEscTree

// A plug-in's escape patterns and their actions. Indexes are 1-based.
class IClientEscTree : public IZelUnknown {
public:
    static constexpr Guid iid = {
        0x0BB26C36, 0x4C47, 0x4DED, {0x8D, 0x01, 0x4D, 0x47, 0xAD, 0xD6, 0x50, 0xCD}};
    virtual Status get_EscTreeCount(int16_t* result) noexcept = 0;
    virtual Status get_EscTreeCreateFlag(int16_t Index, int32_t* result) noexcept = 0;
    virtual Status get_EscTreeString(int16_t Index, std::string* result) noexcept = 0;
    virtual Status get_EscTreeDesc(int16_t Index, std::string* result) noexcept = 0;
    // aEscArg belongs to the host; read it during the call, keep nothing of it.
    // Result 2 takes the stream, 3 gives it back, anything else leaves it.
    virtual Status EscTreeProcess(int16_t Index, EscArgs* aEscArg, int32_t* result) noexcept = 0;

protected:
    ~IClientEscTree() = default;
};

// ------------------------------------------------------------- IClientParent

// The host's services, called by plug-ins.
class IClientParent : public IZelUnknown {
public:
    static constexpr Guid iid = {
        0x6732334F, 0xE09B, 0x4338, {0x98, 0x70, 0x54, 0xF4, 0xB5, 0xEB, 0x9B, 0xD9}};
    virtual Status SendString(const std::string& text) noexcept = 0;
    virtual Status SendByte(uint8_t value) noexcept = 0;
    virtual Status CloseConnection() noexcept = 0;
    virtual Status SendBreak() noexcept = 0;
    virtual Status WriteLog(const std::string& text) noexcept = 0;
    virtual Status get_ConnectionName(std::string* result) noexcept = 0;
    virtual Status get_IniFile(std::string* result) noexcept = 0;
    virtual Status SendCommand(const std::string& sCmd) noexcept = 0;

protected:
    ~IClientParent() = default;
};

// ------------------------------------------------------------------- ZelPtr

// Intrusive reference to an interface: one reference held while non-null.
template <class T> class ZelPtr {
public:
    ZelPtr() = default;
    ZelPtr(std::nullptr_t) {}
    // Takes a new reference on p.
    explicit ZelPtr(T* p) : p_(p) {
        if (p_)
            p_->addRef();
    }
    ZelPtr(const ZelPtr& o) : ZelPtr(o.p_) {}
    ZelPtr(ZelPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~ZelPtr() { reset(); }
    ZelPtr& operator=(ZelPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    // Adopts a reference the caller already owns (no addRef).
    static ZelPtr attach(T* p) {
        ZelPtr r;
        r.p_ = p;
        return r;
    }
    // Gives the held reference to the caller (no release).
    T* detach() { return std::exchange(p_, nullptr); }
    void reset() {
        if (T* p = std::exchange(p_, nullptr))
            p->release();
    }
    // For out-parameters: drops what is held, returns the slot to fill.
    T** put() {
        reset();
        return &p_;
    }

    // queryInterface for another interface; null when the object lacks it.
    template <class U> ZelPtr<U> query() const {
        ZelPtr<U> r;
        if (p_) {
            void* out = nullptr;
            if (succeeded(p_->queryInterface(U::iid, &out)) && out)
                r = ZelPtr<U>::attach(static_cast<U*>(out));
        }
        return r;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// ------------------------------------------------------------------ answers

// A member's answer through the caller's out-parameter: kPointer when the
// caller gave none, kFail when the copy itself fails (a string that cannot
// be allocated), so no exception leaves the member.
template <class T, class V> Status answer(T* result, V&& value) noexcept {
    if (!result)
        return kPointer;
    try {
        *result = std::forward<V>(value);
    } catch (...) {
        return kFail;
    }
    return kOk;
}

// An interface of `object` as the answer, with the reference the caller
// now holds.
template <class I, class O> Status answerInterface(I** result, O* object) noexcept {
    if (!result)
        return kPointer;
    *result = object;
    object->addRef();
    return kOk;
}

// ----------------------------------------------------------------- ZelObject

// Reference counting and queryInterface for a class that implements the
// interfaces Ifaces. The first interface also answers for IZelUnknown.
// Create with makeObject<T>(...), which returns the first reference.
template <class... Ifaces> class ZelObject : public Ifaces... {
public:
    Status queryInterface(const Guid& iid, void** out) noexcept override {
        if (!out)
            return kPointer;
        *out = nullptr;
        if (iid == IZelUnknown::iid)
            *out = static_cast<First*>(this);
        else
            ((iid == Ifaces::iid && (*out = static_cast<Ifaces*>(this))) || ...);
        if (!*out)
            return kNoInterface;
        addRef();
        return kOk;
    }
    uint32_t addRef() noexcept override { return ++refs_; }
    uint32_t release() noexcept override {
        uint32_t left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ZelObject() = default;
    virtual ~ZelObject() = default;
    ZelObject(const ZelObject&) = delete;
    ZelObject& operator=(const ZelObject&) = delete;

private:
    using First = std::tuple_element_t<0, std::tuple<Ifaces...>>;
    uint32_t refs_ = 0;
};

// Creates T and returns it holding the first reference.
template <class T, class... Args> ZelPtr<T> makeObject(Args&&... args) {
    return ZelPtr<T>(new T(std::forward<Args>(args)...));
}

// -------------------------------------------------------- library entry point

// The ABI tag that every plug-in library exports and the loader compares:
// contract version plus the C++ library ABI the interfaces depend on.
#define ZEL_ABI_TAG_STRING "zelcltsupt/1;gcc-cxx11abi=" ZEL_STRINGIFY(_GLIBCXX_USE_CXX11_ABI)
#define ZEL_STRINGIFY(x) ZEL_STRINGIFY2(x)
#define ZEL_STRINGIFY2(x) #x
inline const char* abiTag() {
    return ZEL_ABI_TAG_STRING;
}

// Each plug-in library defines these two functions (see plugin_entry.h).
using CreateObjectFn = Status (*)(const char* className, const Guid* iid, void** out);
using AbiTagFn = const char* (*)();
constexpr const char* kCreateObjectSymbol = "zelCreateObject";
constexpr const char* kAbiTagSymbol = "zelAbiTag";

} // namespace zel
