// The update list parser: CParserBase, the base of text parsers, and CUpdateInfo, which reads a
// game's update list for one kind of installation (the type word, "main" or "mini").
//
// The format is documented in docs/update-list.md. In short: records in strictly ascending version
// order; a record is a version token, options for every type ("-name" or "-name:value"), then
// sections (a type word and its options). CUpdateInfo keeps the records of its type: those newer
// than the current version are taken (the patches still to apply, oldest first), the others
// skipped; it works out the latest, minimum and gray versions and, for a user outside the gray
// release, strips the gray patches at the end of the list.
//
// A parser belongs to its owner (the updater); no locking. Parsing is linear in the text and
// reads nothing past its end; the text may hold any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "BaseCore/ProtoValue.h"
#include "Updater/UpdateVersion.h"

class CParserBase {
 public:
  CParserBase() = default;
  virtual ~CParserBase() = default;
  // Clears the result.
  virtual void Reset();
  // Non-zero on success.
  virtual int ParseText(const std::string& text) = 0;
  // Stores one option into |record|; 0 rejects the text. A name or value given with length 0 is
  // absent (|value| may then be null).
  virtual int OnOption(const char* name, size_t name_len, const char* value, size_t value_len,
                       ProtoValue& record) = 0;
  virtual int IsValidRecord(const ProtoValue& record) = 0;

  ProtoValue result_;  // starts null
};

class CUpdateInfo final : public CParserBase {
 public:
  CUpdateInfo();
  ~CUpdateInfo() override = default;

  // Clears both record arrays, the latest and the minimum version; the gray outputs stay.
  void Reset() override;
  // 1 on success, 0 on a rejected text (the records read so far stay; error() says where).
  int ParseText(const std::string& text) override;
  int OnOption(const char* name, size_t name_len, const char* value, size_t value_len, ProtoValue& record) override;
  int IsValidRecord(const ProtoValue& record) override;

  // Stores the four inputs and parses |text|.
  int ParseUpdateList(const std::string& type, const std::string& text, const UpdateVersion& current,
                      const UpdateVersion& current_script, bool gray_user);

  UpdateVersion GetLatestVersion() const { return latest_version_; }
  UpdateVersion GetGrayVersion() const { return gray_version_; }
  UpdateVersion GetMinVersion() const { return min_version_; }

  // Where the last rejected text went wrong: the byte offset, the token found there (at most 32
  // bytes, as they are) and what was expected. Offset -1 after a successful parse.
  struct ParseError {
    long long offset = -1;
    std::string token;
    std::string what;
  };
  const ParseError& error() const { return error_; }
  // "at byte N WHAT was expected, but "TOKEN" was found" (or "... but the list ends there"), or ""
  // after a success.
  std::string ErrorText() const;

  // The taken records are result_ (an array of record objects, or null).
  ProtoValue& taken() { return result_; }
  const ProtoValue& taken() const { return result_; }

  ProtoValue skipped_;
  UpdateVersion current_version_;
  UpdateVersion current_script_version_;
  std::string type_name_;  // UTF-8
  UpdateVersion latest_version_;
  UpdateVersion gray_version_;
  UpdateVersion min_version_;
  bool gray_user_ = false;
  bool gray_found_ = false;
  bool gray_silent_ = false;
  long long gray_size_ = 0;

 private:
  // Records where the text from |begin| to |end| went wrong (at |at|); returns 0.
  int Fail(const char* begin, const char* at, const char* end, const char* what);
  // Reads over the options at |*pos| and moves |*pos| past them; false on a rejected option.
  // With |keep| their values are checked too and the options kept in pending_, to be stored
  // once the record is known to be kept; otherwise only their form is checked.
  bool ReadOptions(const char* begin, const char** pos, const char* end, bool keep);
  // Reads over further sections (a word and its options each) up to something that is not a
  // letter; false on a malformed word or option.
  bool SkipSections(const char* begin, const char** pos, const char* end);
  void StripGray();

  // One option of the record being read that names a key, its value checked.
  struct PendingOption {
    unsigned char key;  // index in the table of keys
    const char* value;
    size_t value_len;
    long long number;  // the value read, for a number
  };
  // Stores the checked value of an option into |record|; with |is_new| the caller knows that the
  // record has no member of that key yet.
  void Store(const PendingOption& option, ProtoValue& record, bool is_new = false);

  ParseError error_;
  std::wstring scratch_;  // room for converting one value, kept between values
  std::vector<PendingOption> pending_;  // the options of the record being read, in text order
  uint32_t pending_keys_ = 0;            // a bit for each key with a member among them
  size_t pending_members_ = 0;           // how many bits pending_keys_ has set
  // What OnOption stored into the record being read, so that the record's members need not be
  // looked up again: whether its "url" is a non-empty text, whether it has a "reqscriptver",
  // and its "min" (0 when absent). Cleared with each new record.
  bool record_has_url_ = false;
  bool record_has_reqscriptver_ = false;
  long long record_min_ = 0;
};
