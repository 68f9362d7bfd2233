// Deriving the install state of every game of the registry without holding the loop. One search
// pass serves the whole derivation: the sources every game's search looks at (processes, shortcut
// folders, disk folders) are read once, first, on a thread of the derivation's own (while the
// list is read and the registry rebuilt), which hands them back to the loop; then the games are
// derived in slices of a few milliseconds, each slice a task of the host thread's loop (the
// install decision belongs to that thread). Agent messages,
// timers and host commands are served between two slices whatever the catalogue's size. The
// install paths the games' searches save go to the game settings file behind the loop (its
// write-behind, flushed after each slice), and so do the changes of the games' temporary data
// files; the derivation is finished once they are in the files.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include "GameSearchStrategy/GameSearchStrategy.h"
#include "ServiceGames.h"

namespace qxservice {

class InstallDerivation {
 public:
  // The longest a slice runs before it gives the loop back.
  static constexpr std::chrono::milliseconds kSliceTime{16};

  // Starts reading the sources. |origins| (kept by the caller) gets each game's origin as it is
  // derived; each derived game's state is recorded in the global configuration database at once.
  // |done| runs on the loop after the last game, once the paths saved are in the settings file;
  // it may destroy this object. Loop thread only, as every member.
  InstallDerivation(InstallOrigins* origins, std::function<void()> done);
  // Derives every game of the registry, in registry order, once the sources are read; the first
  // slice runs from the loop. |prepare| runs here first: the registry it leaves is the one derived.
  void Start(const std::function<void()>& prepare);
  // Cancels what is left: no slice runs after this (a reading of the sources under way is waited
  // for).
  ~InstallDerivation();
  InstallDerivation(const InstallDerivation&) = delete;
  InstallDerivation& operator=(const InstallDerivation&) = delete;

  size_t derived() const { return next_; }
  size_t total() const { return total_; }
  // Whether |done| has run (or is running).
  bool finished() const { return finished_; }

 private:
  void PostSlice();
  void Slice();
  void Finish();

  InstallOrigins* origins_;
  std::function<void()> done_;
  GameSearchStrategy::SearchPass pass_;
  size_t next_ = 0;   // the registry position of the next game
  size_t total_ = 0;  // the registry's size when the derivation started
  bool saving_ = false;    // the settings' write-behind is this derivation's
  bool started_ = false;   // Start ran
  bool sources_read_ = false;
  bool finished_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::thread reader_;  // reads the sources into pass_, then posts the first slice
};

}  // namespace qxservice
