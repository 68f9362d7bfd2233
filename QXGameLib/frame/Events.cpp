/*
 * Turns an event id into the spelling of its enumerator through a switch over string literals, so
 * the returned pointer stays valid for the whole run and needs no freeing, while an enumerator
 * added without a case here yields an empty string, not null.
 */
#include "frame/Events.h"

const char* QXGameEventName(int event_id) {
  switch (event_id) {
    case EVT_GAME_START_RESULT: return "EVT_GAME_START_RESULT";
    case EVT_UPDATE_LIST_RESULT: return "EVT_UPDATE_LIST_RESULT";
    case EVT_LATEST_VERSION_RESULT: return "EVT_LATEST_VERSION_RESULT";
    case EVT_PROCESS_QUIT: return "EVT_PROCESS_QUIT";
    case EVT_GAME_RUN_STATUS: return "EVT_GAME_RUN_STATUS";
    case EVT_GAME_LIST_RETRIEVED: return "EVT_GAME_LIST_RETRIEVED";
    case EVT_GAME_GRAY_INFO_RESULT: return "EVT_GAME_GRAY_INFO_RESULT";
    case EVT_REPAIR_PROCESS_QUIT: return "EVT_REPAIR_PROCESS_QUIT";
    case EVT_GAME_INFO_URL_CHANGED: return "EVT_GAME_INFO_URL_CHANGED";
    case EVT_AGENT_MSG_RECEIVED: return "EVT_AGENT_MSG_RECEIVED";
    case EVT_AGENT_DUPLICATE: return "EVT_AGENT_DUPLICATE";
    case EVT_QXMAIN_JSON_MSG: return "EVT_QXMAIN_JSON_MSG";
    case EVT_QXMAIN_GONE: return "EVT_QXMAIN_GONE";
    default: return "";
  }
}
