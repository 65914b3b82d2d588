#pragma once
// The link actions' dialogs answered as a test set them up, keeping what each was asked.

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorosignal.h>

#include "core/ui/date_pick.h"
#include "features/links/actions/link_actions.h"

namespace ombrel::link_rig {

// Answers each dialog as the test set it up, and keeps what each was asked.
class AnsweringPrompts final : public LinkPrompts {
 public:
  std::deque<bool> confirms;
  std::vector<LinkQuestion> asked;
  std::optional<LinkExpiryChoice> expiry;
  std::optional<QDate> day;
  std::vector<QDate> dayBounds;
  std::optional<std::string> password;
  std::optional<bool> passwordAskedWith;
  std::optional<std::string> title;
  std::optional<std::string> titleAskedWith;
  bool closeSwitch = false;
  std::vector<links::LinkProgress> progress;
  struct NewLink {
    std::string address;
    bool withPassword;
    bool hadPassword;
    bool pending;
  };
  std::vector<NewLink> newLinks;
  std::vector<std::pair<std::string, std::string>> qrs;

  // While set, a question waits until the gate is answered.
  PickAnswer* gate = nullptr;

  QCoro::Task<bool> confirm(LinkQuestion question) override {
    asked.push_back(question);
    if (gate) co_await qCoro(gate, &PickAnswer::answered);
    bool answer = !confirms.empty() && confirms.front();
    if (!confirms.empty()) confirms.pop_front();
    co_return answer;
  }
  // Copies: the task's result moves from what it is given.
  QCoro::Task<std::optional<LinkExpiryChoice>> chooseExpiry() override {
    auto answer = expiry;
    co_return answer;
  }
  QCoro::Task<std::optional<QDate>> pickDate(QDate first, QDate initial, QDate last) override {
    dayBounds = {first, initial, last};
    auto answer = day;
    co_return answer;
  }
  QCoro::Task<std::optional<std::string>> askPassword(bool hasPassword) override {
    passwordAskedWith = hasPassword;
    auto answer = password;
    co_return answer;
  }
  QCoro::Task<std::optional<std::string>> askTitle(std::string current) override {
    titleAskedWith = current;
    auto answer = title;
    co_return answer;
  }
  QCoro::Task<std::optional<links::LinkOutcome>> runSwitch(bool, LinkSwitchRun run) override {
    auto running = run([this](links::LinkProgress p) { progress.push_back(p); });
    if (closeSwitch) co_return std::nullopt;
    try {
      co_return co_await std::move(running);
    } catch (const std::exception&) {
      co_return std::nullopt;
    }
  }
  QCoro::Task<> showNewLinkDialog(std::string address, bool withPassword, bool hadPassword,
                                  bool pending) override {
    newLinks.push_back({address, withPassword, hadPassword, pending});
    co_return;
  }
  QCoro::Task<> showQr(std::string title, std::string address) override {
    qrs.emplace_back(title, address);
    co_return;
  }
};

}  // namespace ombrel::link_rig
