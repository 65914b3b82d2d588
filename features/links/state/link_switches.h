#pragma once
// The link page's switches while a change runs: the value a switch shows until its change has ended,
// "Updating the link…" under it, and one switch change or sync at a time.

#include <map>
#include <optional>
#include <string>

namespace ombrel {

class LinkSwitches {
 public:
  // The switch's new value shows at once; false when another change or a sync still runs.
  bool begin(const std::string& key, bool value);
  // The change ended, also when it failed: the stored value shows again.
  void end(const std::string& key);
  // A sync holds the switches like a change does.
  bool beginSync();
  void endSync();

  bool busy() const { return busy_; }
  bool shown(const std::string& key, bool stored) const;
  // The subtitle under the switch: its own text, or the updating note while its change runs.
  std::string note(const std::string& key, const std::string& own) const;

 private:
  bool busy_ = false;
  std::map<std::string, bool> pending_;
  std::optional<std::string> updating_;
};

}  // namespace ombrel
