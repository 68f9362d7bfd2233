#include "HandleTable.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace winport {
namespace handles {
namespace {

struct Table {
  std::mutex mu;
  uintptr_t next = 0x10000;  // guarded by mu; steps of 4 like Windows handles
  std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;  // guarded by mu
};

Table& table() {
  static Table* t = new Table();  // lives to process exit: handles may be closed from atexit code
  return *t;
}

}  // namespace

HANDLE Add(std::shared_ptr<Object> object) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  uintptr_t id = t.next;
  t.next += 4;
  t.objects.emplace(id, std::move(object));
  return reinterpret_cast<HANDLE>(id);
}

std::shared_ptr<Object> Get(HANDLE handle) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool Remove(HANDLE handle) {
  std::shared_ptr<Object> doomed;  // destroyed outside the lock
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) return false;
  doomed = std::move(it->second);
  t.objects.erase(it);
  return true;
}

}  // namespace handles
}  // namespace winport
