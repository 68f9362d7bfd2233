// The events the library fires to its host, and the one helper that fires them.
//
// Each event reaches the slot the host registered on qx_event_process_ (see
// QXCommonLib/QXEventProcessor.h), on the thread that fired it.
#pragma once

#include "BaseCore/ProtoValue.h"
#include "QXCommonLib/QXEventProcessor.h"

enum QXGameEvent : int {
  EVT_GAME_START_RESULT = 483,
  EVT_UPDATE_LIST_RESULT = 496,
  EVT_LATEST_VERSION_RESULT = 497,
  EVT_PROCESS_QUIT = 514,
  EVT_GAME_RUN_STATUS = 515,
  EVT_GAME_LIST_RETRIEVED = 519,
  EVT_GAME_GRAY_INFO_RESULT = 520,
  EVT_REPAIR_PROCESS_QUIT = 529,
  EVT_GAME_INFO_URL_CHANGED = 603,
  EVT_AGENT_MSG_RECEIVED = 652,
  EVT_AGENT_DUPLICATE = 653,
  EVT_QXMAIN_JSON_MSG = 654,
  EVT_QXMAIN_GONE = 655,
};

// The event's name as the host sees it ("EVT_PROCESS_QUIT"); empty for an unknown id.
const char* QXGameEventName(int event_id);

// Fires |event_id| on the global processor, always with true as the last argument.
inline void FireGameEvent(int event_id, unsigned int wparam, long lparam,
                          const ProtoValue& payload = ProtoValue::null) {
  qx_event_process_.FireQXEvent(event_id, wparam, lparam, payload, true);
}
