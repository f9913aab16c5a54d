#pragma once
// An owned COM interface pointer, released at the end of its life.

#include <unknwn.h>

namespace gifapi::platform {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For the out-parameter of a call that creates the object.
  T** out() {
    reset();
    return &p_;
  }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  template <typename U>
  HRESULT As(ComPtr<U>& other) const {
    return p_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(other.out()));
  }

 private:
  T* p_ = nullptr;
};

}  // namespace gifapi::platform
