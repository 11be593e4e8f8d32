// Data modules: a container of components with create/destroy events, and the transactional data
// module that the automation servers expose, with activate/deactivate events.
#pragma once
#include "platform/vcl/component.h"

namespace vcl {

class TDataModule : public TComponent {
 public:
  explicit TDataModule(TComponent* owner = nullptr) : TComponent(owner) {}
  std::string ClassName() const override { return "TDataModule"; }

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;

  // Runs OnCreate once all components exist (the end of a data module's construction).
  void AfterConstruction() { if (OnCreate) OnCreate(this); }
  // Runs OnDestroy before the components go away.
  void BeforeDestruction() { if (OnDestroy) OnDestroy(this); }
};

class TMtsDataModule : public TDataModule {
 public:
  explicit TMtsDataModule(TComponent* owner = nullptr) : TDataModule(owner) {}
  std::string ClassName() const override { return "TMtsDataModule"; }

  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
};

}  // namespace vcl
