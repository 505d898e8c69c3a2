#include "settings/settings_store.h"

#include "settings/settings_file.h"

namespace kelvorn {

void SettingsStore::load() {
  LoadedSettings loaded = readSettingsFile(dataDir_);
  std::lock_guard change(changeMu_);
  std::lock_guard lock(mu_);
  set_ = std::move(loaded.settings);
  problem_ = std::move(loaded.problem);
}

Settings SettingsStore::get() const {
  std::lock_guard lock(mu_);
  return set_;
}

std::string SettingsStore::problem() const {
  std::lock_guard lock(mu_);
  return problem_;
}

std::expected<Settings, std::string> SettingsStore::replace(Settings next) {
  next.RefreshSec = boundedRefreshSec(next.RefreshSec);
  std::lock_guard change(changeMu_);
  return apply(std::move(next));
}

std::expected<Settings, std::string> SettingsStore::update(
    const std::function<void(Settings&)>& change) {
  std::lock_guard hold(changeMu_);
  Settings next = get();
  change(next);
  return apply(std::move(next));
}

std::expected<Settings, std::string> SettingsStore::apply(Settings next) {
  {
    std::lock_guard lock(mu_);
    set_ = next;
  }
  for (const Listener& l : listeners_) l(next);
  if (auto written = writeSettingsFile(dataDir_, next); !written)
    return std::unexpected(std::move(written.error()));
  std::lock_guard lock(mu_);
  problem_.clear();
  return next;
}

void SettingsStore::onChange(Listener listener) {
  std::lock_guard change(changeMu_);
  listeners_.push_back(std::move(listener));
}

}  // namespace kelvorn
