#pragma once

namespace launcher {

// Owns one reference to a COM interface and releases it when it goes out of scope.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() {
        if (ptr_ != nullptr) ptr_->Release();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    // For creation functions that fill in an interface pointer.
    T** out() { return &ptr_; }
    void** outVoid() { return reinterpret_cast<void**>(&ptr_); }

private:
    T* ptr_ = nullptr;
};

}  // namespace launcher
