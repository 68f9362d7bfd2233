// The test seam of the game center's supervision timer (GameCenter.h): for the project's own
// tests, not installed.
#pragma once

#include "GameCenter/GameCenter.h"

class CGameCenterTesting {
 public:
  // Sees every step of a supervision tick, in order; null removes the observer.
  static void SetSupervisionObserver(CGameCenter::SupervisionObserver observer);
};
