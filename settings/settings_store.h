// The one owner of the settings record: every reader gets a copy, every
// change goes through here, is written to settings.json and told to those
// who asked. Nothing outside holds its lock.
#pragma once

#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace kelvorn {

class SettingsStore {
 public:
  // Holds the defaults until load(); dataDir holds settings.json.
  explicit SettingsStore(std::string dataDir) : dataDir_(std::move(dataDir)) {}

  // The defaults, then every well-typed key of settings.json (stale
  // temporary files of earlier writes are removed first). A file that
  // could not be read is kept aside (settings/settings_file.h): what was
  // wrong is the problem.
  void load();
  Settings get() const;
  // What was wrong with settings.json when it was loaded, until the next
  // change is written to the file; "" when nothing was.
  std::string problem() const;

  // Makes next the record, its interval brought within the bounds
  // (boundedRefreshSec), tells the listeners and writes the file. The new
  // record is in effect even when the file cannot be written: the error
  // says why, as the page shows it. On success, the record now in effect.
  std::expected<Settings, std::string> replace(Settings next);
  // The same for a change of single fields of the record as it is.
  std::expected<Settings, std::string> update(const std::function<void(Settings&)>& change);

  // Called with the new record after every change, in the order of the
  // changes, before its file is written.
  using Listener = std::function<void(const Settings&)>;
  void onChange(Listener listener);

  const std::string& folder() const { return dataDir_; }

 private:
  std::expected<Settings, std::string> apply(Settings next);

  const std::string dataDir_;
  mutable std::mutex mu_;  // guards set_ and problem_
  Settings set_;
  std::string problem_;
  // Held through a whole change, its listeners and its file write, so two
  // changes never interleave; get() never waits for it.
  std::mutex changeMu_;
  std::vector<Listener> listeners_;  // under changeMu_
};

}  // namespace kelvorn
