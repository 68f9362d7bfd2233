#include "HandleTable.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include "winport/Sync.h"

namespace winport {
namespace handles {
namespace {

struct Table {
  winport::Mutex mu;
  uintptr_t next QX_GUARDED_BY(mu) = 0x10000;  // steps of 4 like Windows handles
  std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects QX_GUARDED_BY(mu);
};

Table& table() {
  static Table* t = new Table();  // lives to process exit: handles may be closed from atexit code
  return *t;
}

}  // namespace

HANDLE Add(std::shared_ptr<Object> object) {
  Table& t = table();
  winport::MutexLock lock(t.mu);
  uintptr_t id = t.next;
  t.next += 4;
  t.objects.emplace(id, std::move(object));
  return reinterpret_cast<HANDLE>(id);
}

std::shared_ptr<Object> Get(HANDLE handle) {
  Table& t = table();
  winport::MutexLock lock(t.mu);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool Remove(HANDLE handle) {
  std::shared_ptr<Object> doomed;  // destroyed outside the lock
  Table& t = table();
  winport::MutexLock lock(t.mu);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) return false;
  doomed = std::move(it->second);
  t.objects.erase(it);
  return true;
}

}  // namespace handles
}  // namespace winport
