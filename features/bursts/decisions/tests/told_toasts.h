/*
 * Collects in one ordered list both the toasts of its own host and the reports of the shared undo
 * stack, so a test can check what was said. Construction empties the stack and hooks in as its
 * reporter; destruction unhooks and empties it again.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ui/toast_state.h"
#include "core/undo/undo_stack.h"

namespace ombrel::told_test {

// What the toasts and the undo stack told the person while the catcher lived.
struct ToldToasts {
  struct Told {
    std::string text;
    bool error = false;
    UndoEntryRef entry;  // none for a plain toast
    std::optional<std::chrono::milliseconds> stay;
  };
  std::vector<Told> told;
  ToastHostState host{[this] { heard(); }};

  ToldToasts() {
    UndoStack::instance().clear();
    UndoStack::instance().setReporter([this](const UndoToast& toast) {
      told.push_back({toast.message, toast.failed, UndoStack::instance().lastEntry(), toast.stay});
    });
  }
  ~ToldToasts() {
    UndoStack::instance().setReporter({});
    UndoStack::instance().clear();
  }
  const Told& last() const { return told.back(); }
  std::string lastText() const { return told.empty() ? std::string() : told.back().text; }

 private:
  void heard() {
    const auto& current = host.current();
    // Progress toasts are passed over before their sequence is noted, so one that turns plain
    // under the same sequence is still recorded.
    if (!current || current->progress) return;
    if (host.currentSequence() == lastSeen_) return;
    lastSeen_ = host.currentSequence();
    told.push_back({current->message, current->kind == ToastKind::error, nullptr, std::nullopt});
  }
  int64_t lastSeen_ = -1;
};

}  // namespace ombrel::told_test
