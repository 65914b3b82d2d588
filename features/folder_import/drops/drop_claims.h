#pragma once

// Drop areas of their own, such as a screen that checks dropped files instead of importing them, claim the
// drags they want while they show; the window's drop zone stands back while any claim answers yes. UI
// thread only, for the app's run.

#include <functional>
#include <vector>

namespace ombrel::folder_import {

// One area's claim: whether it wants drops at this moment. Claims of the same owner are equal, so the owner
// can take back the claim it added.
struct DropClaim {
  const void* owner = nullptr;
  std::function<bool()> active;

  bool operator==(const DropClaim& other) const { return owner == other.owner; }
};

class DropClaims {
 public:
  static DropClaims& instance();

  // Kept in the order they were added.
  void add(DropClaim claim);
  // Takes back the first claim equal to `claim`; none is fine.
  void remove(const DropClaim& claim);
  // Asked afresh each time, in the order added, until one answers yes.
  bool claimed() const;

 private:
  std::vector<DropClaim> claims_;
};

}  // namespace ombrel::folder_import
