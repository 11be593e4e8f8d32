// The component model the data modules are built from: components with an owner that frees them
// (last created first), a name, free notification, and the loading / design / destroying states.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/object.h"

namespace vcl {

enum class Operation { Insert, Remove };

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  std::string ClassName() const override { return "TComponent"; }

  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name) { name_ = name; }
  TComponent* Owner() const { return owner_; }
  // A number no other component of the process ever had: unlike the address, which the next
  // component may reuse once this one is freed, it tells two components apart across their lives.
  uint64_t Serial() const { return serial_; }

  // Owned components, in creation order.
  int ComponentCount() const { return int(components_.size()); }
  TComponent* Components(int index) const { return components_.at(size_t(index)); }
  TComponent* FindComponent(const std::string& name) const;

  // Asks to be told (Notification with Operation::Remove) when `other` is destroyed.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);

  bool Loading() const { return loading_; }
  bool Designing() const { return designing_; }
  bool Destroying() const { return destroying_; }
  void SetDesigning(bool value) { designing_ = value; }

  // Form-style construction: BeginLoading, set properties and references, then Loaded.
  void BeginLoading() { loading_ = true; }
  virtual void Loaded() { loading_ = false; }

  // A message sent to the component (the platform's message dispatch); unknown messages do nothing.
  virtual void Dispatch(uint32_t /*message*/) {}

  // Any integer the owner wants to keep on the component.
  intptr_t Tag = 0;

 protected:
  virtual void Notification(TComponent* component, Operation operation);

 private:
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  std::string name_;
  const uint64_t serial_;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  bool loading_ = false, designing_ = false, destroying_ = false;
};

using TNotifyEvent = std::function<void(TComponent* sender)>;

// An ordered list of text lines; Text joins the lines with CR LF after each one.
class TStrings {
 public:
  std::vector<std::string> lines;
  std::function<void()> OnChange;

  std::string Text() const;
  void SetText(const std::string& text);  // splits at CR LF, CR or LF
  void Assign(const TStrings& other) { lines = other.lines; Changed(); }
  void Assign(std::vector<std::string> newLines) { lines = std::move(newLines); Changed(); }
  void Clear() { lines.clear(); Changed(); }
  void Add(const std::string& line) { lines.push_back(line); Changed(); }
  int Count() const { return int(lines.size()); }
  bool operator==(const TStrings& other) const { return lines == other.lines; }

 private:
  void Changed() { if (OnChange) OnChange(); }
};

}  // namespace vcl
