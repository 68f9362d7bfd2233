// The table behind HANDLE values of processes, snapshots and registry keys. A handle is a number
// that is never reused, so a stale or forged handle finds nothing instead of freed memory.
#pragma once

#include <memory>

#include "winport/Types.h"

namespace winport {
namespace handles {

class Object {
 public:
  virtual ~Object() = default;
};

HANDLE Add(std::shared_ptr<Object> object);
std::shared_ptr<Object> Get(HANDLE handle);
// False when |handle| is not in the table.
bool Remove(HANDLE handle);

template <typename T>
std::shared_ptr<T> GetAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(Get(handle));
}

}  // namespace handles
}  // namespace winport
