#pragma once
// What a person does to one published link: send its address, change it, bring it in step, withdraw it.
// Made for each use from the link's record; every change goes through the link service off the UI
// thread, and the outcome is a toast.

#include <qcoro/qcorotask.h>
#include <QDate>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/channel/method_channel.h"
#include "core_links/src/engine/link_engine.h"
#include "core_links/src/records/link_records.h"
#include "features/links/service/link_service.h"

namespace ombrel {

struct LinkQuestion {
  std::string title;
  std::string text;
  std::string confirmLabel;
  bool destructive = false;
};
// The expiry dialog's answer: no days for no expiry, days from now, or -1 for a date to pick.
struct LinkExpiryChoice {
  std::optional<int> days;
};
// The originals switch as its progress dialog runs it; progress arrives on the UI thread.
using LinkSwitchRun =
    std::function<QCoro::Task<links::LinkOutcome>(std::function<void(links::LinkProgress)> onProgress)>;

// The dialogs the actions open. Each yields none when closed without an answer.
class LinkPrompts {
 public:
  virtual ~LinkPrompts() = default;
  virtual QCoro::Task<bool> confirm(LinkQuestion question) = 0;
  virtual QCoro::Task<std::optional<LinkExpiryChoice>> chooseExpiry() = 0;
  virtual QCoro::Task<std::optional<QDate>> pickDate(QDate first, QDate initial, QDate last) = 0;
  virtual QCoro::Task<std::optional<std::string>> askPassword(bool hasPassword) = 0;
  virtual QCoro::Task<std::optional<std::string>> askTitle(std::string current) = 0;
  // Runs `run` while it shows its progress; none when closed before it ended or when it failed.
  virtual QCoro::Task<std::optional<links::LinkOutcome>> runSwitch(bool toOriginals, LinkSwitchRun run) = 0;
  virtual QCoro::Task<> showNewLinkDialog(std::string address, bool withPassword, bool hadPassword,
                                          bool pending) = 0;
  virtual QCoro::Task<> showQr(std::string title, std::string address) = 0;
};

struct LinkActionsEnv {
  std::shared_ptr<LinkService> service;
  std::shared_ptr<LinkPrompts> prompts;
  std::shared_ptr<MethodChannel> handoff;  // none: sharing asks for a rebuild
  std::function<int64_t()> nowMs;
  // Photos and videos that wait for review under a link.
  std::function<std::pair<int64_t, int64_t>(const std::string& linkId)> waiting;
};

inline constexpr const char* kNoAddressText =
    "This device does not know this bucket's link address yet. Try again after a sync.";

class LinkActions {
 public:
  LinkActions(LinkActionsEnv env, links::LinkRecord record)
      : env_(std::move(env)), record_(std::move(record)) {}

  const links::LinkRecord& record() const { return record_; }
  bool isExpired() const;

  // Each operation works on its own copy, so the screen that made it may go meanwhile.
  QCoro::Task<std::optional<std::string>> address() const;
  QCoro::Task<> copy() const;
  QCoro::Task<> share() const;
  QCoro::Task<> open() const;
  QCoro::Task<> showQr() const;
  // True once confirmed, also when the bucket did not take all of it yet.
  QCoro::Task<bool> withdraw() const;
  QCoro::Task<> changeExpiry() const;
  QCoro::Task<> changeTitle() const;
  QCoro::Task<> changePassword() const;
  QCoro::Task<> removePassword() const;
  QCoro::Task<> switchOriginals(bool on) const;
  QCoro::Task<> setDetails(bool details, bool place) const;
  QCoro::Task<> setAdd(bool on) const;
  QCoro::Task<> setAutoAdd(bool on) const;
  QCoro::Task<> syncNow() const;

 private:
  LinkActionsEnv env_;
  links::LinkRecord record_;
};

// 23:59 local time of `day`.
int64_t endOfDayMs(QDate day);

}  // namespace ombrel
