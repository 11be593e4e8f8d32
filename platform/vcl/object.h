// The common root of the component model's objects: what an event hands over as its Sender can be a
// component or another object (an error object, for instance), and a receiver tells them apart with
// dynamic_cast.
#pragma once
#include <string>

namespace vcl {

class TObject {
 public:
  virtual ~TObject() = default;
  virtual std::string ClassName() const { return "TObject"; }
};

}  // namespace vcl
