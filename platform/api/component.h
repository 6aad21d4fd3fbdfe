// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The base classes of the non-visual components. An owner destroys the
// components it owns, the most recently added first, when it is destroyed.

#include <algorithm>
#include <functional>
#include <vector>

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner) : owner_(owner) {
    if (owner_ != nullptr) owner_->owned_.push_back(this);
  }
  ~TComponent() override {
    while (!owned_.empty()) delete owned_.back();  // each one unlinks itself
    if (owner_ != nullptr) {
      auto& siblings = owner_->owned_;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
  }
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }

 private:
  TComponent* owner_;
  std::vector<TComponent*> owned_;
};
