// A game's update configuration file "update.ini" in its game directory, and the three-part
// version rule shared by every reader of version texts.
//
// The game center's update configuration members forward here. Stateless; any thread, but the
// file is not locked against the game's own tools beyond what the profile writer does. Paths are
// Windows-form game directories without "update.ini".
#pragma once

#include <string>

#include "winport/Types.h"

class CGameUpdateConfig {
 public:
  // Results of the writers.
  enum : int {
    kOk = 0,
    kBadArguments = 1,        // also: directory or address too long for the file's buffers
    kPatchDirFailed = 2020,
  };

  // Room of the writers' "%s\%s" path buffer, terminator included, and of their value buffer.
  static constexpr size_t kWriterPathRoom = 259;
  static constexpr size_t kWriterValueRoom = 256;
  // Room of the readers' directory copy and value buffers, terminator included.
  static constexpr size_t kReaderDirRoom = 1024;
  static constexpr size_t kVersionValueRoom = 256;
  static constexpr size_t kUpdateUrlRoom = 2048;
  static constexpr size_t kCdnUrlRoom = 2047;

  // Valid when the text is optional white space, three decimal numbers separated by single dots,
  // optional white space and nothing else, each number 0..65534 (what swscanf accepts for
  // " %d.%d.%d%n %n" when it converts three numbers and the last position is the end: a sign
  // before a number and white space after a dot pass). On success the numbers are stored.
  static bool ParseVersionText(const std::wstring& text, int* major = nullptr, int* minor = nullptr,
                               int* patch = nullptr);
  static bool IsValidVersionText(const std::wstring& text) { return ParseVersionText(text); }

  // A fresh file with Version "0.0.1" and UpdateURL; nothing of an old file survives.
  static int PrepareForTheFirstUpdate(const std::wstring& game_dir, unsigned int game_client_id,
                                      const std::wstring& update_url);
  // Replaces UpdateURL of an existing file (0 also when there is none).
  static int UpdateGameUpdateUrl(const std::wstring& game_dir, unsigned int game_client_id,
                                 const std::wstring& update_url);
  // Writes Setting/mm as "1" or "0". 0, or 1 for a directory too long for the path buffer.
  static int SetMiniGame(const std::wstring& game_dir, bool mini);

  // The installed version, or "" when it is missing or invalid.
  static std::wstring GetCurrentVersion(const std::wstring& game_dir);
  // The installed script version, or "0.0.0" when it is missing or invalid.
  static std::wstring GetCurrentScriptVersion(const std::wstring& game_dir);
  // The stored addresses, cut to their buffers; "" when the key or the file is missing.
  static std::wstring GetUpdateUrl(const std::wstring& game_dir);
  static std::wstring GetHashUrl(const std::wstring& game_dir);
  static std::wstring GetResourceUrl(const std::wstring& game_dir);
  static std::wstring GetCDNResourceUrl(const std::wstring& game_dir);
};
