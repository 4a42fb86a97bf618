#pragma once
// Small COM helpers of the WebView2 backend: an owning interface pointer, a
// CoTaskMem string, and handler objects made from a lambda (the SDK's own
// helpers need MSVC's WRL).

#include <objbase.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace kelo::windows {

template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    // Adopts a reference the caller owns (an out-parameter's).
    static ComPtr adopt(T* raw) {
        ComPtr p;
        p.ptr_ = raw;
        return p;
    }
    // Takes a reference of its own.
    static ComPtr share(T* raw) {
        if (raw != nullptr) raw->AddRef();
        return adopt(raw);
    }
    ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
        if (ptr_ != nullptr) ptr_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset() {
        if (ptr_ != nullptr) std::exchange(ptr_, nullptr)->Release();
    }
    [[nodiscard]] T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    // For out-parameters: releases what it held.
    T** put() {
        reset();
        return &ptr_;
    }
    // QueryInterface for another interface of the same object; empty if it has none.
    template <class U>
    [[nodiscard]] ComPtr<U> query(REFIID iid) const {
        ComPtr<U> other;
        if (ptr_ != nullptr) ptr_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
        return other;
    }

  private:
    T* ptr_ = nullptr;
};

// A string the callee allocated with CoTaskMemAlloc.
class CoString {
  public:
    CoString() = default;
    CoString(const CoString&) = delete;
    CoString& operator=(const CoString&) = delete;
    ~CoString() { ::CoTaskMemFree(text_); }
    LPWSTR* put() {
        ::CoTaskMemFree(std::exchange(text_, nullptr));
        return &text_;
    }
    [[nodiscard]] std::wstring_view view() const {
        return text_ != nullptr ? std::wstring_view(text_) : std::wstring_view();
    }

  private:
    LPWSTR text_ = nullptr;
};

// A COM object with one interface (and IUnknown) whose Invoke runs `fn`.
// Handlers of the SDK are called on the UI thread; the count is atomic anyway.
template <class Interface, const IID& kIid, class... Args>
class Handler final : public Interface {
  public:
    using Fn = std::function<HRESULT(Args...)>;
    static ComPtr<Interface> make(Fn fn) {
        return ComPtr<Interface>::adopt(new Handler(std::move(fn)));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

  private:
    explicit Handler(Fn fn) : fn_(std::move(fn)) {}
    Fn fn_;
    std::atomic<ULONG> refs_{1};
};

}  // namespace kelo::windows
