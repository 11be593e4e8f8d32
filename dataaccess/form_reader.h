// Builds components the way reading a form file does: each component is created and given its
// properties while it is loading, references between components are resolved once all of them exist,
// and then every component's Loaded runs, in creation order, followed by the root's.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/component.h"
#include "platform/vcl/field.h"

namespace xdb {

class FormReader {
 public:
  explicit FormReader(vcl::TComponent* root) : root_(root) { root_->BeginLoading(); }
  FormReader(const FormReader&) = delete;
  FormReader& operator=(const FormReader&) = delete;

  // A component of the form, owned by the root, loading until Finish.
  template <class T>
  T* Add(const std::string& name) {
    T* component = new T(root_);
    component->SetName(name);
    component->BeginLoading();
    created_.push_back(component);
    return component;
  }

  // A field declared inside `parent` (a dataset, a TXQuery or an object field).
  template <class F>
  F* AddField(const std::string& name, const std::string& fieldName, vcl::TComponent* parent) {
    F* field = Add<F>(name);
    field->SetFieldName(fieldName);
    field->ReadState(parent);
    return field;
  }

  // A reference to another component, set once every component exists.
  void Fixup(std::function<void()> resolve) { fixups_.push_back(std::move(resolve)); }

  // Resolves the references, then ends loading component by component.
  void Finish() {
    for (auto& resolve : fixups_) resolve();
    fixups_.clear();
    for (vcl::TComponent* component : created_) component->Loaded();
    created_.clear();
    root_->Loaded();
  }

 private:
  vcl::TComponent* root_;
  std::vector<vcl::TComponent*> created_;
  std::vector<std::function<void()>> fixups_;
};

}  // namespace xdb
