/*
 * Binds SQL monitors to one connection and formats a statement's parameters as text for monitor
 * events. SetConnection and Notification keep the monitor's pointer and the connection's monitors_
 * list in step, also when the connection is destroyed first.
 */
#include "platform/engines/kit/da_monitor.h"

#include <algorithm>

#include "platform/engines/kit/da_connection.h"
#include "platform/vcl/datetime.h"

namespace engines {

void TCustomDASQLMonitor::SetConnection(TCustomDAConnection* connection) {
  // Rebinding to the same connection returns early, so the monitor never enters the list twice.
  if (connection == connection_) return;
  if (connection_) {
    auto& list = connection_->monitors_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // Dropping the free notification means destroying the old connection no longer calls back into
    // this monitor.
    RemoveFreeNotification(connection_);
  }
  connection_ = connection;
  if (connection_) {
    connection_->monitors_.push_back(this);
    FreeNotification(connection_);
  }
}

void TCustomDASQLMonitor::Notification(vcl::TComponent* component, vcl::Operation operation) {
  vcl::TComponent::Notification(component, operation);
  if (operation == vcl::Operation::Remove && component == connection_) connection_ = nullptr;
}

std::string ListParams(const vcl::TParams& params) {
  std::string out;
  for (int i = 0; i < params.Count(); ++i) {
    const vcl::TParam& p = params[i];
    std::string type = vcl::FieldTypeName(p.DataType());
    out += "  :" + p.Name() + " (" + type + ") = ";
    const vcl::Variant& v = p.Value();
    using K = vcl::Variant::Kind;
    switch (v.kind()) {
      case K::Unassigned: case K::Null: out += "NULL"; break;
      case K::String: case K::WideString: out += "'" + v.AsString() + "'"; break;
      case K::DateTime: out += "'" + vcl::IsoText(*v.get_if<vcl::DateTime>()) + "'"; break;
      // Byte values show only their length, never their content.
      case K::Bytes: out += "<" + std::to_string(v.get_if<vcl::Bytes>()->size()) + " bytes>"; break;
      default: out += v.AsString();
    }
    // Line ends go only between entries, so two parameters give "  :ID (ftInteger) = 5\r\n  :S
    // (ftString) = 'abc'" with no trailing line end.
    if (i + 1 < params.Count()) out += "\r\n";
  }
  return out;
}

}  // namespace engines
