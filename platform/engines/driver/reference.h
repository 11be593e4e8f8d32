// Component references kept with free notification, so a reference clears itself when the component
// it names is destroyed (the holder's Notification sets it to none).
#pragma once
#include "platform/vcl/component.h"

namespace engines {

// Points `ref` of `holder` at `value`; false when it already did.
template <class T>
bool ChangeReference(vcl::TComponent* holder, T*& ref, T* value) {
  if (ref == value) return false;
  if (ref) holder->RemoveFreeNotification(ref);
  ref = value;
  if (ref) holder->FreeNotification(ref);
  return true;
}

}  // namespace engines
